#pragma once

#include <functional>
#include <memory>

#include <QElapsedTimer>

class QObject;

namespace kn {

// Runs a function on the event loop once however often it was asked for
// since it last ran, and at most once per `minimumIntervalMs`: a view asks on
// every model change and refreshes once per burst, so thousands of row
// updates a second cost a few dozen refreshes. A request after a quiet spell
// runs on the next pass of the loop; one during a burst waits for the rest of
// the interval. The call runs on the context's thread (the main thread for
// views) and never after the context is gone. Main thread only.
class CoalescedCall {
public:
    // The interval views use: about a screen refresh's worth of a second, the
    // pace at which the model lets progress through.
    static constexpr int kViewIntervalMs = 50;

    CoalescedCall(QObject* context, std::function<void()> call, int minimumIntervalMs = kViewIntervalMs);
    ~CoalescedCall();
    CoalescedCall(const CoalescedCall&) = delete;
    CoalescedCall& operator=(const CoalescedCall&) = delete;

    void request();
    bool isPending() const { return pending_; }

    // Calls asked for and not yet run, over all instances (tests wait for none).
    static int pendingCalls();

private:
    void run();

    QObject* context_;
    std::function<void()> call_;
    int interval_;
    bool pending_ = false;
    QElapsedTimer lastRun_;
    // Shared with the queued steps, so a step after the owner's end does nothing.
    std::shared_ptr<CoalescedCall*> self_;
};

} // namespace kn
