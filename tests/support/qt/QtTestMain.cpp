// The main of every Qt test program: each run gets fresh HOME and XDG folders
// (so settings, the undo journal and the activity log never touch a real
// user's files) and, for widget tests, the offscreen platform.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#if defined(KN_TEST_GUI)
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include "support/TempDir.h"

int main(int argc, char** argv)
{
    kn::test::TempDir home;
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
    std::filesystem::permissions(home.path() / "runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
#if defined(KN_TEST_GUI)
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
#endif
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
