#pragma once

#include <cstddef>

namespace kn {

// Makes the pages of a large buffer that is about to be written resident
// before the first write, backed by huge pages where the system allows, and
// spreads that work over the worker threads. First writes to fresh memory
// otherwise fault in one small page at a time on the writing thread, which
// on some virtual machines costs more than filling the buffer itself. The
// contents are unchanged; a system without these facilities simply skips it.
void prefaultForWrite(void* data, size_t bytes);

} // namespace kn
