#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

namespace kn {

// A weak reference to a main-thread object that worker threads may copy
// freely: they copy only the shared handle, and the QPointer inside is read
// on the main thread alone. Make it on the main thread.
template <class Target>
using MainThreadRef = std::shared_ptr<const QPointer<Target>>;

template <class Target>
MainThreadRef<Target> mainThreadRef(Target* target)
{
    return std::make_shared<const QPointer<Target>>(target);
}

// Hands a step from a worker thread to the main thread, where it runs with the
// target, in the order posted, unless the target has been destroyed by then.
template <class Target, class Step>
void postToMain(const MainThreadRef<Target>& target, Step step)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
#ifdef __SANITIZE_THREAD__
    // Qt's event queue locks in a way ThreadSanitizer cannot see when Qt was
    // built without it, so every step would race with its own posting. A
    // lock it does see tells it that the step runs after what the worker did
    // before posting it.
    static std::mutex handOver;
    const std::lock_guard posting(handOver);
#endif
    QMetaObject::invokeMethod(
        app,
        [target, step = std::move(step)]() mutable {
#ifdef __SANITIZE_THREAD__
            { const std::lock_guard taking(handOver); }
#endif
            if (Target* object = target->data())
                step(*object);
        },
        Qt::QueuedConnection);
}

} // namespace kn
