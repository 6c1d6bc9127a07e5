#include "ui/style/AppStyle.h"

#include <QApplication>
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
    QToolTip::setPalette(palette);
    app.setFont(Fonts::system(13));
}

} // namespace kn
