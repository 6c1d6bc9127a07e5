#include "StampFixture.h"

namespace kn::test {

namespace {
// Before any test runs, the journal is pointed away from the user's real
// folder, so even a test without the fixture cannot reach it.
struct GuardJournal {
    GuardJournal()
    {
        static TempDir guard;
        ::setenv("XDG_DATA_HOME", (guard.path() / "data").c_str(), 1);
    }
} guardJournal;
} // namespace

Timecode tcOf(const std::string& text, FrameRate rate, bool dropFrame)
{
    auto tc = Timecode::parse(text, rate, dropFrame);
    if (!tc)
        ADD_FAILURE() << "bad timecode text " << text;
    return tc.value_or(Timecode{});
}

} // namespace kn::test
