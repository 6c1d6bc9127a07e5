#include "app/StartRefusal.h"

#include <algorithm>
#include <cstdio>

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QStringList>

#include "ui/style/BigButton.h"
#include "ui/style/Palette.h"
#include "ui/widgets/Alert.h"

namespace kn::StartRefusal {

bool canAskSomeone(const QString& platform, const QProcessEnvironment& environment)
{
    // Platforms that draw into memory only: an alert there would wait for
    // ever for a click that cannot come.
    if (platform == u"offscreen" || platform == u"minimal")
        return false;
    // A script drives the program through these; it reads standard error.
    const QStringList names = environment.keys();
    return std::none_of(names.begin(), names.end(), [](const QString& name) { return name.startsWith(u"DLM_"); });
}

bool canAskSomeone()
{
    return canAskSomeone(QGuiApplication::platformName(), QProcessEnvironment::systemEnvironment());
}

std::unique_ptr<Alert> makeAlert(const QString& text)
{
    constexpr int kIconSide = 56;
    // The text is the whole of what there is to say, so it is the title,
    // as an update notice's is.
    auto alert = std::make_unique<Alert>(
        text, QString(), QApplication::windowIcon().pixmap(QSize(kIconSide, kIconSide), qApp->devicePixelRatio()));
    alert->setObjectName(QStringLiteral("StartRefusal"));
    alert->setWindowTitle(QStringLiteral("Kestrelon"));
    BigButton* ok = alert->addConfirmButton(QObject::tr("OK"), Palette::amber());
    ok->setObjectName(QStringLiteral("StartRefusal.ok"));
    alert->setDefaultButton(ok);
    return alert;
}

void tell(const QString& text)
{
    std::fprintf(stderr, "%s\n", qUtf8Printable(text));
    std::fflush(stderr);
    if (canAskSomeone())
        makeAlert(text)->exec();
}

} // namespace kn::StartRefusal
