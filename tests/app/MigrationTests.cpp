/*
 * Checks how settings, support files and logs of a predecessor program are taken over, by laying
 * out old and new places in a temporary folder, running the migration and comparing what is on
 * disk afterwards. The fixture holds the places and our settings file; its tests fill the old side
 * with put, call migrate once per simulated launch, and read back through valueOf and treeOf. Two
 * separate rules are exercised: settings keys are copied until a flag is stored, while folders are
 * looked at on later launches too, with the undo journal as the exception. Further tests drive the
 * folder move and its copying fallback directly, and the last one uses the program's standard
 * places, so it has to clean up after itself.
 */
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>

#include "app/Migration.h"
#include "core/io/AppPaths.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace kn {
namespace {

namespace fs = std::filesystem;
using test::readAll;
using test::writeAll;

// Every file and link under a folder, by relative path, with its contents or
// "-> target"; folders as "name/".
std::map<std::string, std::string> treeOf(const fs::path& root)
{
    std::map<std::string, std::string> tree;
    // A missing root gives an empty map, because the iterator below would throw on it. An empty
    // folder gives the same map, so tests that care about the difference check existence
    // separately.
    if (!fs::exists(fs::symlink_status(root)))
        return tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().lexically_relative(root).string();
        // Links are tested first because is_directory follows them: a link to a folder would
        // otherwise be recorded as a folder. The iterator itself does not descend into linked
        // folders by default.
        if (it->is_symlink())
            tree[name] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            tree[name + "/"] = "";
        else
            tree[name] = readAll(it->path());
    }
    return tree;
}

void put(const fs::path& file, const std::string& bytes)
{
    // Creates the whole chain of parents and accepts those already there, so putting a file also
    // brings its support or log folder into being.
    fs::create_directories(file.parent_path());
    writeAll(file, bytes);
}

// The predecessor's and our places inside one temporary folder, and settings
// of our own in a file there.
struct MigrationFixture : ::testing::Test {
    test::TempDir dir;
    // Filled by position: settings file, old and new support, old and new logs. It has to stay
    // declared after dir, since members are initialised in declaration order and these paths are
    // built from dir.
    Migration::Places places{
        QString::fromStdString((dir.path() / "config/Dallowmere/Dallowmere.conf").string()),
        dir.path() / "data/Dallowmere",
        dir.path() / "data/Kestrelon",
        dir.path() / "state/Dallowmere",
        dir.path() / "state/Kestrelon",
    };
    QString settingsFile = QString::fromStdString((dir.path() / "config/Kestrelon/Kestrelon.conf").string());

    void migrate()
    {
        // A local object, so its destructor writes pending changes to the file before migrate
        // returns. Each call therefore stands for one complete launch.
        QSettings defaults(settingsFile, QSettings::IniFormat);
        Migration::migrateFromDallowmere(defaults, places);
    }
    // Callers use the returned object as a temporary; what they set is written out when it is
    // destroyed at the end of the statement.
    QSettings predecessor() { return QSettings(places.predecessorSettingsFile, QSettings::IniFormat); }
    QVariant valueOf(const QString& key) { return QSettings(settingsFile, QSettings::IniFormat).value(key); }
};

using MigrationTest = MigrationFixture;

TEST_F(MigrationTest, WithNoTraceOfThePredecessorOnlySetsTheFlag)
{
    migrate();
    EXPECT_EQ(valueOf("migratedFromDallowmere"), QVariant(true));
    // Comparing the full key list also catches stray keys that a check of the flag alone would
    // miss.
    EXPECT_EQ(QSettings(settingsFile, QSettings::IniFormat).allKeys(), QStringList{"migratedFromDallowmere"});
    EXPECT_FALSE(fs::exists(places.newSupport));
    EXPECT_FALSE(fs::exists(places.newLogs));
}

TEST_F(MigrationTest, CopiesKeysThatHaveNoValueKeepingTheirTypes)
{
    // The quotes and commas are special characters in an INI file, so this value shows whether the
    // text survives being written, copied and read again.
    const QString settingsJson = R"({"confidenceThreshold":0.8,"channelMode":"auto"})";
    {
        QSettings old = predecessor();
        old.setValue("settings", settingsJson);
        old.setValue("dryRun", true);
        old.setValue("mode", 1);
        old.setValue("steadyFirst", false);
        // The explicit length 4 keeps the final zero byte, which a plain C string would drop. The
        // bytes also include a line break, which must not end the INI entry.
        old.setValue("window/geometry", QByteArray("\x01\x02\n\x00", 4));
        // The second name contains a comma, which is also the INI list separator: the result must
        // be two entries, not three.
        old.setValue("recent", QStringList{"/a.wav", "/b, c.wav"});
    }
    {
        QSettings defaults(settingsFile, QSettings::IniFormat);
        // A stored 0 counts as a value, so the predecessor's 1 must not replace it.
        defaults.setValue("mode", 0); // chosen in this program already
    }
    migrate();
    EXPECT_EQ(valueOf("settings"), QVariant(settingsJson));
    // Converted before comparing, since an INI file stores simple values as text and QSettings may
    // hand them back as strings.
    EXPECT_EQ(valueOf("dryRun").toBool(), true);
    EXPECT_EQ(valueOf("mode").toInt(), 0);
    EXPECT_EQ(valueOf("steadyFirst").toBool(), false);
    EXPECT_EQ(valueOf("window/geometry"), QVariant(QByteArray("\x01\x02\n\x00", 4)));
    EXPECT_EQ(valueOf("recent").toStringList(), (QStringList{"/a.wav", "/b, c.wav"}));
    EXPECT_EQ(valueOf("migratedFromDallowmere"), QVariant(true));
}

TEST_F(MigrationTest, CopiesKeysOnlyBeforeTheFlagIsSet)
{
    migrate(); // the flag is set with nothing to take over
    predecessor().setValue("dryRun", true);
    migrate();
    // An invalid QVariant means the key is absent, which is different from a stored false.
    EXPECT_FALSE(valueOf("dryRun").isValid());
}

TEST_F(MigrationTest, AnUnreadablePredecessorFileCopiesNothingAndIsNeverReadAgain)
{
    // A folder where the file should be, and a file Qt cannot parse.
    for (const bool folder : {true, false}) {
        SCOPED_TRACE(folder ? "folder" : "malformed file");
        test::TempDir again;
        // Each pass needs settings without the flag. With the file of the first pass, the flag
        // would already be set and the malformed file would never be tried.
        settingsFile = QString::fromStdString((again.path() / "Kestrelon.conf").string());
        // The second pass finds the readable file left by the end of the first, so the place is
        // emptied before the next obstacle is put there.
        fs::remove_all(places.predecessorSettingsFile.toStdString());
        if (folder) {
            fs::create_directories(places.predecessorSettingsFile.toStdString());
        } else {
            // The section header lacks its closing bracket.
            const std::string malformed = "[General\ndryRun=true\n";
            put(places.predecessorSettingsFile.toStdString(), malformed);
            // Checked on a copy: Qt keeps a file it has parsed for the whole process.
            put(again.path() / "copy.conf", malformed);
            // Establishes the precondition: if Qt accepted this text, the pass would no longer
            // test an unreadable file.
            ASSERT_EQ(QSettings(QString::fromStdString((again.path() / "copy.conf").string()), QSettings::IniFormat)
                          .status(),
                      QSettings::FormatError);
        }
        migrate();
        EXPECT_EQ(QSettings(settingsFile, QSettings::IniFormat).allKeys(), QStringList{"migratedFromDallowmere"});

        // Now the file is readable and offers dryRun, but the failed attempt has already set the
        // flag, so the key must stay absent.
        fs::remove_all(places.predecessorSettingsFile.toStdString());
        put(places.predecessorSettingsFile.toStdString(), "[General]\ndryRun=true\n");
        migrate();
        EXPECT_FALSE(valueOf("dryRun").isValid());
    }
}

TEST_F(MigrationTest, MovesTheOldFoldersWhenTheNewOnesAreMissing)
{
    put(places.oldSupport / "UndoJournal.json", R"({"entries":[]})");
    put(places.oldSupport / "Resolve/job.json", "{}");
    put(places.oldSupport / ".hidden", "h");
    // The target is relative to the link's own folder, so it still resolves after the move, and
    // treeOf can compare its text unchanged.
    fs::create_symlink("Resolve/job.json", places.oldSupport / "link");
    put(places.oldLogs / "activity.log", "12:00 Stamped A001.mov\n");
    // Taken before migrating, because the move leaves nothing at the old place to compare with.
    const auto supportBefore = treeOf(places.oldSupport);
    const auto logsBefore = treeOf(places.oldLogs);
    migrate();
    // symlink_status does not follow links, so even a dangling link left at the old place would
    // fail this check.
    EXPECT_FALSE(fs::exists(fs::symlink_status(places.oldSupport)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(places.oldLogs)));
    EXPECT_EQ(treeOf(places.newSupport), supportBefore);
    EXPECT_EQ(treeOf(places.newLogs), logsBefore);
    EXPECT_EQ(readAll(places.newLogs / "activity.log"), "12:00 Stamped A001.mov\n");
}

// "Missing" is decided for the top-level items only. Resolve exists on the new side, so it is
// skipped whole and only-old.json does not come over; Extra does not exist there, so it is copied
// with everything below it.
TEST_F(MigrationTest, CopiesOnlyMissingItemsWhenBothFoldersExist)
{
    put(places.oldSupport / "UndoJournal.json", "old journal");
    put(places.oldSupport / "Resolve/job.json", "old job");
    put(places.oldSupport / "Resolve/only-old.json", "x");
    put(places.oldSupport / ".hidden", "h");
    put(places.oldSupport / "Extra/deep/file.txt", "deep");
    put(places.newSupport / "Resolve/job.json", "new job");
    put(places.oldLogs / "activity.log", "old log\n");
    put(places.oldLogs / "older.log", "older\n");
    put(places.newLogs / "activity.log", "new log\n");
    const auto oldSupport = treeOf(places.oldSupport);
    const auto oldLogs = treeOf(places.oldLogs);
    migrate();

    const std::map<std::string, std::string> support = {
        {".hidden", "h"},           {"Extra/", ""},
        {"Extra/deep/", ""},        {"Extra/deep/file.txt", "deep"},
        {"Resolve/", ""},           {"Resolve/job.json", "new job"}, // folders are not merged
        {"UndoJournal.json", "old journal"},
    };
    EXPECT_EQ(treeOf(places.newSupport), support);
    const std::map<std::string, std::string> logs = {{"activity.log", "new log\n"}, {"older.log", "older\n"}};
    EXPECT_EQ(treeOf(places.newLogs), logs);
    // With both folders present the migration copies rather than moves, so the old side must be
    // exactly as it was.
    EXPECT_EQ(treeOf(places.oldSupport), oldSupport);
    EXPECT_EQ(treeOf(places.oldLogs), oldLogs);
}

TEST_F(MigrationTest, KeepsFileTimesOfCopiedItems)
{
    put(places.oldLogs / "activity.log", "log\n");
    // An existing new folder forces the item-by-item copy; a plain rename would keep the time
    // without any effort by the migration.
    fs::create_directories(places.newLogs);
    // Thirty days back, so that a time set by the copying itself cannot pass for the original.
    const auto written = fs::file_time_type::clock::now() - std::chrono::hours(30 * 24);
    fs::last_write_time(places.oldLogs / "activity.log", written);
    migrate();
    EXPECT_EQ(fs::last_write_time(places.newLogs / "activity.log"), written);
}

TEST_F(MigrationTest, LeavesAFileNamedLikeTheOldFolderAlone)
{
    put(places.oldSupport, "not a folder");
    migrate();
    EXPECT_EQ(readAll(places.oldSupport), "not a folder");
    EXPECT_FALSE(fs::exists(places.newSupport));
}

// The flag stops the copying of keys, not the folder step. The second launch finds no new log
// folder and moves the old one; the third finds one and copies second.log, which is why the old
// file remains.
TEST_F(MigrationTest, LooksAtTheOldFoldersAgainAtEveryLaunch)
{
    migrate();
    ASSERT_EQ(valueOf("migratedFromDallowmere"), QVariant(true));
    put(places.oldLogs / "activity.log", "still in use\n");
    migrate();
    EXPECT_EQ(readAll(places.newLogs / "activity.log"), "still in use\n");
    EXPECT_FALSE(fs::exists(places.oldLogs));
    put(places.oldLogs / "second.log", "2\n");
    migrate();
    EXPECT_EQ(readAll(places.newLogs / "second.log"), "2\n");
    EXPECT_TRUE(fs::exists(places.oldLogs / "second.log"));
}

// The predecessor's undo journal comes over with the first migration only: a
// user who removed ours must not get its old records back.
TEST_F(MigrationTest, TakesThePredecessorsJournalOnlyOnce)
{
    put(places.oldSupport / "UndoJournal.json", "predecessor journal");
    // Having our support folder already there makes the first launch copy, so the predecessor
    // keeps its journal and could offer it again later.
    put(places.newSupport / "Resolve/job.json", "{}");
    migrate();
    EXPECT_EQ(readAll(places.newSupport / "UndoJournal.json"), "predecessor journal");

    // The user restores everything and removes our journal; the predecessor is still in use.
    fs::remove(places.newSupport / "UndoJournal.json");
    // Shows that the second launch does still copy new items, so the journal's absence is a
    // decision about that file alone.
    put(places.oldSupport / "report.csv", "new item");
    migrate();
    EXPECT_FALSE(fs::exists(places.newSupport / "UndoJournal.json"));
    EXPECT_EQ(readAll(places.newSupport / "report.csv"), "new item");

    // Not by the move either, when our whole folder is gone: the rest is
    // copied and the journal stays with the predecessor.
    fs::remove_all(places.newSupport);
    migrate();
    EXPECT_FALSE(fs::exists(places.newSupport / "UndoJournal.json"));
    EXPECT_EQ(readAll(places.newSupport / "report.csv"), "new item");
    EXPECT_EQ(readAll(places.oldSupport / "UndoJournal.json"), "predecessor journal");
}

// Counterpart to the test above: while the flag is unset, the whole folder may be moved, journal
// included.
TEST_F(MigrationTest, MovesTheJournalWithItsFolderOnTheFirstLaunch)
{
    put(places.oldSupport / "UndoJournal.json", "predecessor journal");
    migrate();
    EXPECT_EQ(readAll(places.newSupport / "UndoJournal.json"), "predecessor journal");
    EXPECT_FALSE(fs::exists(places.oldSupport));
}

// A folder tree with a file, a hidden file, a link, an empty folder and a
// socket (which holds nothing and is not carried over).
void makeTree(const fs::path& root)
{
    put(root / "UndoJournal.json", "journal");
    put(root / "Resolve/.job.tmp", "hidden");
    fs::create_directories(root / "Empty");
    // Resolved from inside Resolve, so it names the journal at the root of the tree.
    fs::create_symlink("../UndoJournal.json", root / "Resolve/link");
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (root / "socket").string();
    // sun_path is a fixed-size array. Requiring a strictly shorter path leaves room for the
    // terminating zero, which the zero-initialised address already provides.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    // Binding creates the socket's entry in the folder, and that entry stays after the descriptor
    // is closed.
    ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(socket);
}

// Takes the map by value, so the caller's snapshot is not changed. The result is what a copied
// tree should look like.
std::map<std::string, std::string> withoutSocket(std::map<std::string, std::string> tree)
{
    tree.erase("socket");
    return tree;
}

TEST(MigrationMove, CrossesFileSystemsByCopyingThenRemoving)
{
    const fs::path shm = "/dev/shm";
    test::TempDir here;
    struct stat shmInfo {};
    struct stat hereInfo {};
    // Equal device numbers mean both folders are on one file system, where a rename would succeed
    // and the copying would not be reached.
    if (::stat(shm.c_str(), &shmInfo) != 0 || ::stat(here.path().c_str(), &hereInfo) != 0
        || shmInfo.st_dev == hereInfo.st_dev)
        GTEST_SKIP() << "no second file system here; CopiesThenRemovesAcrossFileSystems covers the copy";
    // Outside the temporary folder, so it is removed by hand below; the process id keeps
    // simultaneous runs apart.
    const fs::path old = shm / ("kn-migration-" + std::to_string(::getpid()));
    fs::remove_all(old);
    makeTree(old);
    const auto before = withoutSocket(treeOf(old));
    const fs::path target = here.path() / "data/Kestrelon";
    fs::create_directories(target.parent_path());
    const bool moved = Migration::moveFolder(old, target);
    // Recorded before the clean-up on the next line, which would make the check true in any case.
    const bool oldGone = !fs::exists(old);
    fs::remove_all(old);
    EXPECT_TRUE(moved);
    EXPECT_TRUE(oldGone);
    EXPECT_EQ(treeOf(target), before);
    // Nothing left under the temporary name.
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
}

// Calls the copying step directly within one temporary folder, so it is covered even where no
// second file system exists.
TEST(MigrationMove, CopiesThenRemovesAcrossFileSystems)
{
    test::TempDir here;
    const fs::path old = here.path() / "Dallowmere";
    makeTree(old);
    const auto before = withoutSocket(treeOf(old));
    ASSERT_TRUE(Migration::copyThenRemove(old, here.path() / "Kestrelon"));
    EXPECT_FALSE(fs::exists(old));
    EXPECT_EQ(treeOf(here.path() / "Kestrelon"), before);

    // Never over something that is there.
    makeTree(old);
    // The target from the first call still exists, so the call must refuse and leave the rebuilt
    // source in place.
    EXPECT_FALSE(Migration::copyThenRemove(old, here.path() / "Kestrelon"));
    EXPECT_TRUE(fs::exists(old / "UndoJournal.json"));
}

TEST(MigrationStandard, TakesOverIntoTheProgramsOwnSettingsAndFolders)
{
    // These names must be set first: the default QSettings further down derives its file path from
    // them.
    QCoreApplication::setOrganizationName("Kestrelon");
    QCoreApplication::setApplicationName("Kestrelon");
    const Migration::Places places = Migration::Places::standard();
    // The variable has to be set in the test environment, as a path cannot be built from a null
    // pointer.
    const fs::path config = std::getenv("XDG_CONFIG_HOME");
    EXPECT_EQ(places.predecessorSettingsFile.toStdString(), (config / "Dallowmere/Dallowmere.conf").string());
    EXPECT_EQ(places.oldSupport, AppPaths::userDataFolder() / "Dallowmere");
    EXPECT_EQ(places.newSupport, AppPaths::userDataFolder() / "Kestrelon");
    EXPECT_EQ(places.oldLogs, AppPaths::userStateFolder() / "Dallowmere");
    EXPECT_EQ(places.newLogs, AppPaths::userStateFolder() / "Kestrelon");

    put(places.predecessorSettingsFile.toStdString(), "[General]\nsettings=\"{\\\"confidenceThreshold\\\":0.8}\"\n");
    put(places.oldLogs / "activity.log", "log\n");
    Migration::migrateFromDallowmere();
    QSettings defaults;
    EXPECT_EQ(defaults.fileName().toStdString(), (config / "Kestrelon/Kestrelon.conf").string());
    EXPECT_EQ(defaults.value("settings").toString(), R"({"confidenceThreshold":0.8})");
    EXPECT_TRUE(defaults.value("migratedFromDallowmere").toBool());
    EXPECT_EQ(readAll(places.newLogs / "activity.log"), "log\n");
    EXPECT_FALSE(fs::exists(places.oldLogs));

    // These places are not in a temporary folder, so whatever stayed here, the flag above all,
    // would be seen by later tests using the same environment.
    defaults.clear();
    defaults.sync();
    fs::remove_all(config / "Dallowmere");
    fs::remove_all(places.newLogs);
}

} // namespace
} // namespace kn
