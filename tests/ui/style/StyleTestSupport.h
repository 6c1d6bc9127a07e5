#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

class QWidget;

namespace kn::test {

// The application look applied once and animations off, as every picture has it.
void useAppStyle();

// `top` drawn over the opaque `bottom`, as the screen shows it.
QColor over(const QColor& top, const QColor& bottom);

// The largest difference of one 8-bit channel between two colours (alpha ignored).
int channelDistance(const QColor& a, const QColor& b);

// The pixel of `area` farthest from `background`: the solid ink of text or a
// symbol drawn there.
QColor inkIn(const QImage& image, const QRect& area, const QColor& background);

// Grabs `widget` and saves it as <build>/pictures/<name>.png; returns the path.
QString savePicture(QWidget& widget, const QString& name);

} // namespace kn::test
