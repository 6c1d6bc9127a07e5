/*
 * Sets the style, palettes and default font on the application, and paints the gradient behind the
 * windows, taking colours from Palette and the font from Fonts.
 */
#include "ui/style/AppStyle.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QStyleFactory>
#include <QToolTip>

#include "ui/style/Fonts.h"
#include "ui/style/Palette.h"

namespace kn {

void applyAppStyle(QApplication& app)
{
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QPalette palette = Palette::qtPalette();
    app.setPalette(palette);
    // Tooltips keep a palette of their own, so they are given the same one explicitly.
    QToolTip::setPalette(palette);
    app.setFont(Fonts::system(13));
}

void paintWindowBackground(QPainter& painter, const QRect& area)
{
    // The gradient spans `area` itself, so passing only a strip of a window would squeeze the
    // whole fade into that strip.
    QLinearGradient gradient(area.topLeft(), area.bottomLeft());
    gradient.setColorAt(0, Palette::bgWindow());
    gradient.setColorAt(1, Palette::bgDeep());
    painter.fillRect(area, gradient);
}

} // namespace kn
