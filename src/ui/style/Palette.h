#pragma once

#include <QColor>

class QPalette;

namespace kn {

// The thirteen fixed colours every view of both workflows draws with, made for
// the dark look: light text on near-black blue-grey surfaces. All are sRGB.
// Each is made once, the first time it is asked for (thread-safe), and never
// changes; views hold references or copies, never build these colours anew.
class Palette {
public:
    // Opaque surfaces, darkest first.
    static const QColor& bgDeep();   // window gradients' second colour, action bars, log panes, drop hints
    static const QColor& bgWindow(); // window background of both workflows
    static const QColor& bgCard();   // every Card, the stamp drop zones
    static const QColor& bgRaised(); // plain large buttons, list rows, the master strip

    // White with an opacity.
    static const QColor& hairline();      // borders of cards and plain buttons, divider lines
    static const QColor& textPrimary();   // titles, names, values
    static const QColor& textSecondary(); // labels, hints, subtitles
    static const QColor& textTertiary();  // captions, empty states, time stamps, counters

    // Hues.
    static const QColor& amber();  // main accent: master audio, prominent buttons, analysing
    static const QColor& green();  // success
    static const QColor& red();    // errors
    static const QColor& orange(); // warnings: low confidence, no match
    static const QColor& blue();   // cameras, stamped clips, LTC placement

    // An opaque sRGB colour from components between 0 and 1.
    static QColor srgb(double red, double green, double blue);
    // White at the given opacity.
    static QColor white(double opacity);
    // `color` at an opacity: multiplies the colour's own opacity, so the
    // primary text colour (0.92) at 0.4 is white at 0.368.
    static QColor withOpacity(const QColor& color, double opacity);

    // The dark palette of the Fusion style made from the colours above: window
    // bgWindow, base bgDeep, button bgRaised, highlight amber, texts in the
    // text colours (tertiary when disabled).
    static QPalette qtPalette();
};

} // namespace kn
