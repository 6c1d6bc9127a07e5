#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include "ui/style/Fonts.h"

class QColor;
class QPainter;
class QRectF;

namespace kn {

// The symbol images of every view: one table from a symbol name ("xmark",
// "waveform.badge.magnifyingglass") to a line icon the project draws itself and
// ships as SVG (24 x 24 grid, 2-px round strokes; white ink in a drawing cuts
// through the black, as the marks inside the filled triangle and seal do).
// Images are tinted to the caller's colour and drawn sharp at any size.
//
// An unknown name draws nothing: icon() is null, pixmap() is null, and a
// warning names it (once per name). Main thread only (the pixmap cache).
class Symbols {
public:
    using Weight = Fonts::Weight;

    // Every name in the table, in table order.
    static const QStringList& names();
    static bool has(const QString& name);

    // The square a symbol takes beside or in place of text of `textSize`
    // pixels: the ink comes out about as tall as the text size.
    static int boxSize(double textSize);

    // The symbol in `color`, `side` logical pixels square, for a device of the
    // given pixel ratio. Heavier weights draw thicker lines.
    static QPixmap pixmap(const QString& name, const QColor& color, int side, qreal devicePixelRatio = 1,
                          Weight weight = Weight::regular);

    // An icon that draws the symbol in `color` at whatever size it is asked
    // for; in the disabled mode at 0.4 of that colour's opacity.
    static QIcon icon(const QString& name, const QColor& color, Weight weight = Weight::regular);

    // Draws the symbol centred in `box` (the box's shorter side).
    static void paint(QPainter& painter, const QRectF& box, const QString& name, const QColor& color,
                      Weight weight = Weight::regular);
};

} // namespace kn
