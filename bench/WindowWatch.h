#pragma once

#include <algorithm>
#include <chrono>
#include <functional>

#include <time.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

// What the window benches measure the window's thread by: its own processor
// time, and the longest time it could not answer. Main thread only.
namespace kn::bench {

// s of processor time the calling thread has used.
inline double threadSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The window's thread, watched by a 1 ms timer: the longest gap between two
// ticks is the longest time the window could not answer.
class BlockWatch {
public:
    BlockWatch()
    {
        tick_.setTimerType(Qt::PreciseTimer);
        tick_.setInterval(1);
        QObject::connect(&tick_, &QTimer::timeout, [this] { ticked(); });
        tick_.start();
        reset();
    }

    void reset()
    {
        longest_ = 0;
        busiest_ = 0;
        since_.start();
        cpuAt_ = threadSeconds();
    }
    double longest() const { return longest_; }
    double busiest() const { return busiest_; }

private:
    void ticked()
    {
        const double gap = static_cast<double>(since_.nsecsElapsed()) / 1e9;
        const double cpu = threadSeconds();
        longest_ = std::max(longest_, gap);
        busiest_ = std::max(busiest_, cpu - cpuAt_);
        cpuAt_ = cpu;
        since_.start();
    }

    QTimer tick_;
    QElapsedTimer since_;
    double cpuAt_ = 0;
    double longest_ = 0; // s, the longest gap between two ticks
    // s, the most processor time the thread spent between two ticks: on a
    // machine shared with other work a block lasts longer than its own work,
    // and this tells the two apart.
    double busiest_ = 0;
};

// Runs the event loop until the condition holds or the time is up; false when
// the time ran out.
inline bool runEventsUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace kn::bench
