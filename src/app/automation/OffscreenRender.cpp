#include "app/automation/OffscreenRender.h"

#include <memory>

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace kn {

namespace {

// How long the views are given to settle before the picture is taken.
constexpr int kSettleMs = 600;

// Far outside every screen, should the window reach one after all.
constexpr int kOffscreen = -20000;

} // namespace

bool renderOffscreen(QWidget* view, int width, int height, bool fitting, const QString& path)
{
    std::unique_ptr<QWidget> window(view);
    window->setParent(nullptr);
    window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // Laid out, polished and painted like a shown window, but never mapped:
    // a run on someone's desktop does not flash windows at them.
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->ensurePolished();
    // The fitting size keeps to the view's own limits (a sheet of fixed
    // width) and lets wrapped texts take the height they need at that width.
    if (fitting)
        window->adjustSize();
    else
        window->resize(width, height);
    window->move(kOffscreen, kOffscreen);
    window->show();

    QEventLoop settle;
    QTimer::singleShot(kSettleMs, &settle, &QEventLoop::quit);
    settle.exec();
    if (fitting) {
        // Shown, a view may have set its own height from its content.
        window->adjustSize();
        QCoreApplication::processEvents();
    }

    const QImage picture = window->grab(window->rect()).toImage();
    window->hide();
    if (picture.isNull())
        return false;
    return picture.save(path, "PNG");
}

} // namespace kn
