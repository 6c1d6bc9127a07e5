#include <gtest/gtest.h>

#include <system_error>

#include <sys/stat.h>

#include "core/io/AtomicFile.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace kn {
namespace {

namespace fs = std::filesystem;

TEST(AtomicFile, ReplacesTheWholeFileAndLeavesNothingElse)
{
    test::TempDir dir;
    test::writeAll(dir / "report.csv", "an older and much longer report\n");
    writeFileAtomically(dir / "report.csv", "new");
    EXPECT_EQ(test::readAll(dir / "report.csv"), "new");
    writeFileAtomically(dir / "empty.txt", "");
    EXPECT_EQ(test::readAll(dir / "empty.txt"), "");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 2);

    // The usual permissions, not those of a private temporary file.
    const mode_t old = ::umask(022);
    writeFileAtomically(dir / "shared.txt", "x");
    ::umask(old);
    EXPECT_EQ(fs::status(dir / "shared.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST(AtomicFile, NamesTheFileAndTheReasonWhenItFails)
{
    test::TempDir dir;
    test::writeAll(dir / "plain", "");
    try {
        writeFileAtomically(dir / "plain" / "report.csv", "x");
        FAIL() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::not_a_directory);
        EXPECT_STREQ(e.what(), "report.csv: Not a directory");
    }
    fs::create_directories(dir / "taken" / "inside");
    EXPECT_THROW(writeFileAtomically(dir / "taken", "x"), std::system_error);
    EXPECT_TRUE(fs::is_directory(dir / "taken" / "inside"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 2) << "the temporary file is removed";
}

} // namespace
} // namespace kn
