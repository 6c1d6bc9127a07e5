// The demonstration command, on its short shoot, as a user runs it: it makes
// its shoot, runs both workflows through the harness and prints a summary
// that must match what the shoot holds.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "E2ERun.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace kn {
namespace {

namespace fs = std::filesystem;
using test::contains;

TEST(Demo, RunsBothWorkflowsOnItsShortShootAndSumsUpTheReport)
{
    test::TempDir dir;
    const fs::path out = dir / "demo";
    // This build is already made; the script's build step finds nothing to do.
    const test::ProcessResult demo = test::run({"bash", std::string(KN_SOURCE_DIR) + "/scripts/demo.sh", "--short",
                                                "--no-install", "--build-dir", KN_BUILD_DIR, "--out", out.string()});
    ASSERT_EQ(demo.exitCode, 0) << demo.out << demo.err;
    const std::string& text = demo.out;

    for (const char* line : {
             "Timeline 25 fps, from 10:00:00:00 to 10:00:24:00",
             "Clips placed: 4",
             "  CamA       A001.mov  10:00:02:00  by Waveform",
             "  CamA       A002.mov  10:00:12:00  by Waveform",
             "  CamB       B001.mov  10:00:06:00  by Waveform",
             "  CamB       B002.mov  10:00:17:00  by Waveform",
             "Clips left out: 1",
             "  CamA / A003.mov: ",
             "Stamp Files: Analysis finished in ",
         })
        EXPECT_TRUE(contains(text, line)) << line << "\n" << text;

    // What it says is there is there.
    for (const fs::path& file :
         {out / "timeline" / "Demo Shoot.otio", out / "timeline" / "Demo Shoot.txt",
          out / "session" / "pictures" / "session-setup.png", out / "session" / "pictures" / "session-drop.png",
          out / "session" / "pictures" / "session-result.png", out / "stamp" / "pictures" / "main.png",
          out / "stamp" / "pictures" / "settings.png",
          out / "session" / "home" / ".local" / "state" / "Kestrelon" / "activity.log"}) {
        EXPECT_TRUE(fs::exists(file)) << file;
        EXPECT_TRUE(contains(text, file.string())) << file;
    }

    // A folder it did not make is never emptied.
    fs::create_directories(dir / "mine");
    test::writeAll(dir / "mine" / "keep.txt", "mine");
    const test::ProcessResult refused = test::run({"bash", std::string(KN_SOURCE_DIR) + "/scripts/demo.sh", "--short",
                                                   "--no-install", "--build-dir", KN_BUILD_DIR, "--out",
                                                   (dir / "mine").string()});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(contains(refused.err, "was not made by this script")) << refused.err;
    EXPECT_EQ(test::readAll(dir / "mine" / "keep.txt"), "mine");
}

} // namespace
} // namespace kn
