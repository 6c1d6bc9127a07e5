/*
 * A request sets a flag and posts one step to the event loop; later requests return at once until
 * that step has run the function.
 */
#include "ui/widgets/CoalescedCall.h"

#include <memory>

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

namespace kn {

namespace {
int pendingCount = 0;
} // namespace

CoalescedCall::CoalescedCall(QObject* context, std::function<void()> call, int minimumIntervalMs)
    : context_(context), call_(std::move(call)), interval_(minimumIntervalMs),
      self_(std::make_shared<CoalescedCall*>(this))
{
}

CoalescedCall::~CoalescedCall()
{
    *self_ = nullptr;
    if (pending_)
        --pendingCount;
}

int CoalescedCall::pendingCalls()
{
    return pendingCount;
}

void CoalescedCall::request()
{
    if (pending_)
        return;
    pending_ = true;
    ++pendingCount;
    // The first request counts as a full interval and is queued at once; with an interval of 50, a
    // run 20 ms ago leaves a timer of 30.
    const qint64 since = lastRun_.isValid() ? lastRun_.elapsed() : interval_;
    const auto step = [self = std::weak_ptr<CoalescedCall*>(self_)] {
        if (auto owner = self.lock(); owner && *owner)
            (*owner)->run();
    };
    if (since >= interval_)
        QMetaObject::invokeMethod(context_, step, Qt::QueuedConnection);
    else
        QTimer::singleShot(int(interval_ - since), context_, step);
}

void CoalescedCall::run()
{
    if (!pending_)
        return;
    // Cleared before the call, so a request made inside it schedules another run.
    pending_ = false;
    --pendingCount;
    lastRun_.start();
    call_();
}

} // namespace kn
