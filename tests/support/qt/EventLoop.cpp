/*
 * Runs pending Qt events by hand, in waitUntil() round after round until a condition holds or time
 * runs out.
 */
#include "support/qt/EventLoop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

namespace kn::test {

void processEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        // Checked after the condition, so one that already holds succeeds even with no time left.
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

void runEventsFor(std::chrono::milliseconds time)
{
    waitUntil([] { return false; }, time);
}

} // namespace kn::test
