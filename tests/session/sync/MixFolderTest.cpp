// The temporary folder of a sync run's mixdowns: private to the user, locked
// while its run lives, and cleared away at a later start when a run could
// not remove it itself, without touching what is not a stale folder of ours.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "core/Uuid.h"
#include "session/sync/MixFolder.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace kn {
namespace {

namespace fs = std::filesystem;

// Points the system's temporary folder at a folder of the test's own, so no
// other program's folders are looked at.
class OwnTemporaryFolder {
public:
    OwnTemporaryFolder()
    {
        if (const char* previous = std::getenv("TMPDIR"))
            previous_ = previous;
        ::setenv("TMPDIR", dir_.path().c_str(), 1);
    }
    ~OwnTemporaryFolder()
    {
        if (previous_)
            ::setenv("TMPDIR", previous_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    const fs::path& path() const { return dir_.path(); }

private:
    test::TempDir dir_;
    std::optional<std::string> previous_;
};

fs::path mixFolderName()
{
    return "dlm-mix-" + Uuid::random().description();
}

// A folder as a killed run leaves it: a mixdown inside, last changed an hour ago.
fs::path leftBehind(const fs::path& folder)
{
    fs::create_directories(folder);
    test::writeAll(folder / "recording-1.wav", "RIFF");
    fs::last_write_time(folder, fs::file_time_type::clock::now() - std::chrono::hours(1));
    return folder;
}

TEST(MixFolder, IsTheUsersAloneAndGoesWithItsRun)
{
    OwnTemporaryFolder tmp;
    fs::path made;
    {
        MixFolder folder;
        made = folder.path();
        EXPECT_EQ(made.parent_path(), tmp.path());
        EXPECT_EQ(made.filename().string().rfind("dlm-mix-", 0), 0u);
        struct stat st {};
        ASSERT_EQ(::stat(made.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0700u) << "production sound is private";
        EXPECT_EQ(st.st_uid, ::geteuid());
        // In use, however old it looks: a later start leaves it.
        test::writeAll(made / "recording-1.wav", "RIFF");
        fs::last_write_time(made, fs::file_time_type::clock::now() - std::chrono::hours(1));
        EXPECT_EQ(removeStaleMixFolders(), 0);
        EXPECT_TRUE(fs::exists(made / "recording-1.wav"));
    }
    EXPECT_FALSE(fs::exists(made));
}

TEST(MixFolder, AStartRemovesOnlyStaleFoldersOfThisUser)
{
    OwnTemporaryFolder tmp;
    const fs::path stale = leftBehind(tmp.path() / mixFolderName());
    // Made a moment ago and not locked yet: a run that is just starting.
    const fs::path fresh = tmp.path() / mixFolderName();
    fs::create_directories(fresh);
    // Not ours by name.
    const fs::path lowerCase = leftBehind(tmp.path() / ("dlm-mix-" + [] {
                                                            std::string id = Uuid::random().description();
                                                            for (char& c : id)
                                                                c = static_cast<char>(std::tolower(c));
                                                            return id;
                                                        }()));
    const fs::path otherName = leftBehind(tmp.path() / "dlm-mix-recordings");
    // A file and a link of that name: never a folder to empty.
    const fs::path file = tmp.path() / mixFolderName();
    test::writeAll(file, "not a folder");
    const fs::path target = leftBehind(tmp.path() / "Elsewhere");
    const fs::path link = tmp.path() / mixFolderName();
    fs::create_directory_symlink(target, link);
    // Another user's, when the test may make one.
    std::optional<fs::path> othersFolder;
    if (::geteuid() == 0) {
        othersFolder = leftBehind(tmp.path() / mixFolderName());
        ASSERT_EQ(::chown(othersFolder->c_str(), 65534, 65534), 0);
    }
    // In use by a running program, whose lock says so.
    MixFolder running;
    fs::last_write_time(running.path(), fs::file_time_type::clock::now() - std::chrono::hours(1));

    EXPECT_EQ(removeStaleMixFolders(), 1);
    EXPECT_FALSE(fs::exists(stale));
    for (const fs::path& kept : {fresh, lowerCase, otherName, file, running.path()})
        EXPECT_TRUE(fs::exists(kept)) << kept;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::exists(target / "recording-1.wav"));
    if (othersFolder) {
        EXPECT_TRUE(fs::exists(*othersFolder / "recording-1.wav"));
    }

    // Once it has stood long enough unlocked, the fresh one counts as left behind too.
    EXPECT_EQ(removeStaleMixFolders(std::chrono::seconds(0)), 1);
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_TRUE(fs::exists(running.path()));
}

} // namespace
} // namespace kn
