#pragma once

// Running out of room on purpose: a process past the system's limit of
// mappings (vm.max_map_count, about 65,000) cannot map one more file or start
// one more thread, and the system says ENOMEM (EAGAIN for the thread). A test
// cannot lower that limit for itself, but it can cap its address space: a
// mapping that does not fit fails with the same ENOMEM, while the small
// allocations around it still succeed.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "support/Gate.h"

namespace kn::test {

// Caps this process's address space at what it has mapped now plus `room`
// bytes until the object goes, then gives the limit back. Use from the
// test's own thread; the whole process is capped meanwhile.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(uint64_t room);
    ~AddressSpaceLimit();
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

private:
    rlimit saved_{};
};

// Threads that wait until the object goes. While they wait they hold every
// stack the system kept from threads that ended (it hands those out again
// without a new mapping), so the next thread started needs a new mapping for
// its stack, which an AddressSpaceLimit with little room refuses.
class ParkedThreads {
public:
    ParkedThreads();
    ~ParkedThreads();
    ParkedThreads(const ParkedThreads&) = delete;
    ParkedThreads& operator=(const ParkedThreads&) = delete;

private:
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    std::vector<std::thread> threads_;
};

// Makes the WAV file at `path` (as writeWav writes it, data chunk last)
// `bytes` long: its data chunk then runs to the end of the file, as a
// recording cut off while still open does, and the added length is a hole
// that takes no room on disk. Mapping it whole needs `bytes` of address space.
void extendWavWithHole(const std::filesystem::path& path, uint64_t bytes);

} // namespace kn::test
