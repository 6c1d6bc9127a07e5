#pragma once

#include <exception>
#include <functional>
#include <future>
#include <type_traits>
#include <utility>

namespace kn {

namespace detail {
// Runs a job on a thread of the shared worker pool. The pool starts a new
// thread whenever every thread is busy, so work handed off from inside a
// bounded group can never wait behind the group that waits for it.
void submitToWorkerPool(std::function<void()> job);
} // namespace detail

// Hands blocking or CPU-heavy work to the worker pool and waits for it: the
// caller gets the value, or the very exception the work threw, or, when the
// pool needed a thread and none could be started, std::system_error (the
// work then never runs).
template <class Work>
auto offPool(Work&& work) -> std::invoke_result_t<Work>
{
    using T = std::invoke_result_t<Work>;
    auto task = std::make_shared<std::packaged_task<T()>>(std::forward<Work>(work));
    std::future<T> result = task->get_future();
    detail::submitToWorkerPool([task] { (*task)(); });
    return result.get();
}

} // namespace kn
