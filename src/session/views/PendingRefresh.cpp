#include "session/views/PendingRefresh.h"

#include <QMetaObject>
#include <QObject>

namespace kn {

PendingRefresh::PendingRefresh(QObject* context, std::function<void()> refresh)
    : context_(context), refresh_(std::move(refresh))
{
}

void PendingRefresh::request()
{
    if (pending_)
        return;
    pending_ = true;
    // Queued on the context, so Qt drops the call when the context is destroyed first.
    QMetaObject::invokeMethod(context_, [this] { run(); }, Qt::QueuedConnection);
}

void PendingRefresh::run()
{
    if (!pending_)
        return;
    pending_ = false;
    refresh_();
}

} // namespace kn
