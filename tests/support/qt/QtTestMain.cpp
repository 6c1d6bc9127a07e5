#include "support/qt/QtTestMain.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace kn::test {

int runQtTests(int argc, char** argv, const TestApplicationMaker& makeApplication)
{
    TempDir home;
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
    const std::unique_ptr<QCoreApplication> app = makeApplication(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace kn::test
