/*
 * Points HOME and the XDG variables at folders inside one temporary folder, which goes away with
 * the object.
 */
#include "support/TestHome.h"

#include <cstdlib>
#include <string_view>

namespace kn::test {

namespace {

// GoogleTest's InitGoogleTest removes its own flags from argv, so the flag is found only if this
// runs first.
bool isDeathTestChild(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]).starts_with("--gtest_internal_run_death_test"))
            return true;
    return false;
}

} // namespace

TestHome::TestHome(int argc, char** argv)
{
    if (isDeathTestChild(argc, argv))
        return;
    const TempDir& home = home_.emplace();
    // Replaces values inherited from the user's session.
    const auto set = [&](const char* name, const std::filesystem::path& path) {
        std::filesystem::create_directories(path);
        ::setenv(name, path.c_str(), 1);
    };
    set("HOME", home.path());
    set("XDG_CONFIG_HOME", home.path() / ".config");
    set("XDG_DATA_HOME", home.path() / ".local/share");
    set("XDG_STATE_HOME", home.path() / ".local/state");
    set("XDG_CACHE_HOME", home.path() / ".cache");
    set("XDG_RUNTIME_DIR", home.path() / "runtime");
    // The XDG rules want the runtime folder open to its owner alone, whatever the umask left.
    std::filesystem::permissions(home.path() / "runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
}

} // namespace kn::test
