/*
 * Builds rounded-rectangle paths and fills or outlines them on the caller's painter. Both drawing
 * functions take their path from roundedPath, which limits the radius, and restore the painter's
 * state before they return.
 */
#include "ui/style/RoundedShape.h"

#include <algorithm>

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace kn {

qreal capsuleRadius(const QRectF& rect)
{
    return std::min(rect.width(), rect.height()) / 2;
}

QPainterPath roundedPath(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    // Too large a radius shrinks to the capsule's: 30 on a 40 x 20 rectangle becomes 10.
    const qreal r = std::clamp(radius, qreal(0), capsuleRadius(rect));
    path.addRoundedRect(rect, r, r);
    return path;
}

void fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedPath(rect, radius), color);
    painter.restore();
}

void strokeInside(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color, qreal width,
                  const QList<qreal>& dashes)
{
    if (width <= 0)
        return;
    const qreal half = width / 2;
    // A pen straddles its path, hence the inset: 100 x 40 at radius 8 with a 2-px line is drawn
    // along 98 x 38 at radius 7.
    const QRectF inset = rect.adjusted(half, half, -half, -half);
    if (inset.width() <= 0 || inset.height() <= 0)
        return;
    QPen pen(color, width);
    pen.setJoinStyle(Qt::MiterJoin);
    if (!dashes.isEmpty()) {
        // Qt measures dash patterns in pen widths.
        QList<qreal> pattern;
        pattern.reserve(dashes.size());
        for (const qreal length : dashes)
            pattern.append(length / width);
        pen.setDashPattern(pattern);
        // The default square cap would lengthen the dashes at both ends and eat into the gaps.
        pen.setCapStyle(Qt::FlatCap);
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(roundedPath(inset, std::max(qreal(0), radius - half)));
    painter.restore();
}

} // namespace kn
