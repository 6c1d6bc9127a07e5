#include "core/io/ParallelWorkers.h"

#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

namespace kn {

void startParallelWorkers()
{
    // A loop with work for every thread makes the pool start all of them;
    // they stay when it is done. The threads may still be starting when
    // this returns, which is soon enough: no recording is mapped yet.
    const int threads = tbb::this_task_arena::max_concurrency();
    tbb::parallel_for(0, threads * 4, [](int) {}, tbb::simple_partitioner());
}

} // namespace kn
