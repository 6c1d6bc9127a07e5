#pragma once

#include <QList>
#include <QRectF>

class QColor;
class QPainter;
class QPainterPath;

namespace kn {

// Rounded rectangles, the stand-in for the design's continuous corners, filled
// and stroked the same way by every painted widget.

// Half the shorter side: the radius that makes a capsule.
qreal capsuleRadius(const QRectF& rect);

QPainterPath roundedPath(const QRectF& rect, qreal radius);

void fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color);

// A line of `width` lying wholly inside the shape: the path is inset by half the
// width (and its radius with it). `dashes` alternate drawn and blank lengths in
// logical pixels, as the designs give them (8 on, 6 off); empty means solid.
// Dashes have butt ends and miter joins.
void strokeInside(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color, qreal width,
                  const QList<qreal>& dashes = {});

} // namespace kn
