#pragma once

#include <optional>

#include "support/TempDir.h"

namespace kn::test {

// Fresh HOME and XDG folders for a test program's run, so that settings, the
// undo journal, the hand-off folder and the activity log never touch a real
// user's files. A death test's child runs in its parent's: it is the program
// started again to run one statement and ends without unwinding, so a home of
// its own would stay behind, and its environment already names the parent's.
class TestHome {
public:
    TestHome(int argc, char** argv);

private:
    std::optional<TempDir> home_;
};

} // namespace kn::test
