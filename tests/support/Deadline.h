#pragma once

#include <chrono>

namespace kn::test {

// Ends the whole test program, as a failure naming the running test, when the
// test is still running `limit` after this was made; does nothing once it is
// destroyed. For tests that wait on a child process or a peer: a fault that
// makes them wait for ever fails them within their own bound, instead of at
// CTest's time limit. One at a time per process (it uses the process's alarm).
class Deadline {
public:
    explicit Deadline(std::chrono::seconds limit);
    ~Deadline();
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
};

} // namespace kn::test
