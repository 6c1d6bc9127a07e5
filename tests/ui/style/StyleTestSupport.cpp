/*
 * Gives the style tests a common look to draw with and the means to measure what was drawn.
 * useAppStyle() needs a living QApplication and should run before widgets are made; the colour
 * helpers are pure calculations, and inkIn() builds on channelDistance().
 */
#include "StyleTestSupport.h"

#include <algorithm>
#include <cstdlib>

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

#include "ui/style/Animations.h"
#include "ui/style/AppStyle.h"

namespace kn::test {

void useAppStyle()
{
    // The static's initialiser runs on the first call only, so tests can call this freely.
    static const bool applied = [] {
        applyAppStyle(*qApp);
        Animations::setEnabled(false);
        return true;
    }();
    (void)applied;
}

QColor over(const QColor& top, const QColor& bottom)
{
    const double a = top.alphaF();
    // Per channel, white at 0.08 over 0.11 gives 1 * 0.08 + 0.11 * 0.92 = 0.1812.
    const auto mix = [a](double t, double b) { return t * a + b * (1 - a); };
    return QColor::fromRgbF(float(mix(top.redF(), bottom.redF())), float(mix(top.greenF(), bottom.greenF())),
                            float(mix(top.blueF(), bottom.blueF())), 1.0f);
}

int channelDistance(const QColor& a, const QColor& b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

QColor inkIn(const QImage& image, const QRect& area, const QColor& background)
{
    QColor best = background;
    // Below any real distance, so the first pixel replaces the background. If the area misses the
    // image, no pixel is visited and the background is returned. Ties keep the first pixel found.
    int bestDistance = -1;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const int distance = channelDistance(pixel, background);
            if (distance > bestDistance) {
                bestDistance = distance;
                best = pixel;
            }
        }
    return best;
}

QString savePicture(QWidget& widget, const QString& name)
{
    QDir().mkpath(QStringLiteral(KN_PICTURE_DIR));
    const QString path = QStringLiteral(KN_PICTURE_DIR "/") + name + QStringLiteral(".png");
    widget.grab().save(path);
    return path;
}

} // namespace kn::test
