#include "app/automation/OffscreenRender.h"

#include <memory>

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
    if (fitting) {
        window->ensurePolished();
        const QSize fit = window->sizeHint().expandedTo(window->minimumSizeHint());
        width = fit.width();
        height = fit.height();
    }
    window->setGeometry(kOffscreen, kOffscreen, width, height);
    window->show();

    QEventLoop settle;
    QTimer::singleShot(kSettleMs, &settle, &QEventLoop::quit);
    settle.exec();

    const QImage picture = window->grab(QRect(0, 0, width, height)).toImage();
    window->hide();
    if (picture.isNull())
        return false;
    return picture.save(path, "PNG");
}

} // namespace kn
