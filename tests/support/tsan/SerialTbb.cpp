// Linked into every test program of a ThreadSanitizer build (KN_TSAN) only.
//
// oneTBB's scheduler lives in the system's library, built without the
// sanitizer: the hand-off of a loop's pieces to its worker threads and their
// join happen where the sanitizer cannot see them, so every value passed into
// or out of a parallel loop would be reported as a race. In this build TBB
// runs each loop on the thread that calls it; every thread of the program's
// own (probe and match groups, the worker pool, readers, Cancel from the
// owner) still runs at once and is checked.

#include <tbb/global_control.h>

namespace {

const tbb::global_control serialLoops(tbb::global_control::max_allowed_parallelism, 1);

} // namespace
