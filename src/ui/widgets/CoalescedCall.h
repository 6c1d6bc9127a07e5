#pragma once

#include <functional>
#include <utility>

#include <QMetaObject>
#include <QObject>
#include <QPointer>

namespace kn {

// Runs a function once on the event loop however often it was asked for since
// it last ran: a view asks on every model change and refreshes once, so a
// burst of changes (an analysis reporting thousands of rows) costs one pass.
// The call is a queued call on `context`, so it runs on the context's thread
// (the main thread for views) and never after the context is gone; a test can
// run it at once with QCoreApplication::sendPostedEvents(context, QEvent::MetaCall).
class CoalescedCall {
public:
    CoalescedCall(QObject* context, std::function<void()> call) : context_(context), call_(std::move(call)) {}

    void request()
    {
        if (pending_)
            return;
        pending_ = true;
        QMetaObject::invokeMethod(
            context_,
            [this, guard = QPointer<QObject>(context_)] {
                if (!guard)
                    return;
                pending_ = false;
                call_();
            },
            Qt::QueuedConnection);
    }

    bool isPending() const { return pending_; }

private:
    QObject* context_;
    std::function<void()> call_;
    bool pending_ = false;
};

} // namespace kn
