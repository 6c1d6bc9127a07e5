#pragma once

#include <QFont>

namespace kn {

// The one way views get a font: a size in logical pixels, a weight and a
// design, drawn from the DejaVu families the install script provides, so text
// looks the same on every machine whatever the desktop's fonts are.
//
// DejaVu has a book and a bold face only (and no rounded design), so light and
// medium draw as book, semibold as bold, and the rounded design as the
// standard one. Its digits all have one width, so numbers that must not jiggle
// as they count need nothing extra.
class Fonts {
public:
    enum class Weight { light, regular, medium, semibold, bold };
    enum class Design { standard, monospaced, rounded };

    // A font of `size` logical pixels; fractional sizes round to the nearest
    // whole pixel, halves up (12.5 -> 13, 11.5 -> 12, 10.5 -> 11).
    static QFont system(double size, Weight weight = Weight::regular, Design design = Design::standard);

    // The proposed timecodes of the results table: 15, semibold, monospaced.
    // Made once and shared.
    static const QFont& timecode();

    // The rounding rule on its own, for code that sizes things to text.
    static int pixelSize(double size);

    static QString standardFamily() { return QStringLiteral("DejaVu Sans"); }
    static QString monospacedFamily() { return QStringLiteral("DejaVu Sans Mono"); }
};

} // namespace kn
