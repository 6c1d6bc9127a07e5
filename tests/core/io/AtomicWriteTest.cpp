/*
 * Exercises writeFileAtomically on real temporary folders, looking at what another holder of the
 * old file sees, what becomes of a link at the target's name, and what is thrown and left behind
 * when the folder does not exist.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/io/AtomicWrite.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace kn {
namespace {

TEST(AtomicWrite, ReplacesTheFileWholeWithItsMode)
{
    test::TempDir dir;
    const auto target = dir / "job.json";
    test::writeAll(target, "old");
    // Both names share one inode, so a write in place would change "reader" as well. Finding "old"
    // there later shows that job.json became a different file.
    std::filesystem::create_hard_link(target, dir / "reader"); // someone reading the old file
    writeFileAtomically(target, "new text", 0600);
    EXPECT_EQ(test::readAll(target), "new text");
    EXPECT_EQ(test::readAll(dir / "reader"), "old");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2); // no temporary left
}

TEST(AtomicWrite, ReplacesALinkInsteadOfWritingThroughIt)
{
    test::TempDir dir;
    test::writeAll(dir / "elsewhere", "keep");
    std::filesystem::create_symlink(dir / "elsewhere", dir / "script.py");
    writeFileAtomically(dir / "script.py", "print()\n");
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "script.py"));
    EXPECT_EQ(test::readAll(dir / "script.py"), "print()\n");
    EXPECT_EQ(test::readAll(dir / "elsewhere"), "keep");
}

TEST(AtomicWrite, FailsWithThePathAndLeavesNothing)
{
    test::TempDir dir;
    try {
        // The parent folder is absent, so even a temporary file beside the target cannot be made.
        writeFileAtomically(dir / "missing" / "job.json", "x");
        FAIL();
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ENOENT);
        EXPECT_NE(std::string(e.what()).find("job.json"), std::string::npos);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

} // namespace
} // namespace kn
