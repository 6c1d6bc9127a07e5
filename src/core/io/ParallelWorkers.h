#pragma once

namespace kn {

// Starts every thread of the parallel loops' worker pool now, which keeps
// them for the life of the process.
//
// The pool otherwise starts its threads the first time a loop needs them,
// from a thread of its own, and when the system refuses one there (a
// process at its limit of mappings has none left for a new thread's stack:
// a sync of tens of thousands of recordings maps each of them) it ends the
// whole program instead of telling a caller. Started at launch, before any
// recording is mapped, no later loop needs a new thread.
void startParallelWorkers();

} // namespace kn
