#pragma once

#include <memory>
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
    QMetaObject::invokeMethod(
        app,
        [target, step = std::move(step)]() mutable {
            if (Target* object = target->data())
                step(*object);
        },
        Qt::QueuedConnection);
}

} // namespace kn
