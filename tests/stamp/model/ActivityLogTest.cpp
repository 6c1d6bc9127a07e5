// The in-memory log and the activity log file.

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>

#include <QSignalSpy>

#include "ModelHarness.h"
#include "support/Process.h"

namespace kn {
namespace {

using test::ModelHarness;
using Severity = Issue::Severity;

// Returns the lines without their line feeds. A file that can't be opened gives an empty list, and
// the feed that ends the last line adds no empty entry.
std::vector<std::string> fileLines(const std::filesystem::path& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// "2026-03-01 14:05:09" in the local time zone, as the C library says it.
std::string localText(AppModel::Clock::time_point t)
{
    const std::time_t seconds = AppModel::Clock::to_time_t(t);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    return buffer;
}

TEST(ActivityLog, WritesTimeTwoBlanksLevelWordAndText)
{
    ModelHarness h;
    AppModel& m = h.model();
    // A fixed clock gives all four lines one time, so the expected text needs a single stamp, and
    // the ids are seen to differ even when the times do not.
    const auto moment = AppModel::Clock::from_time_t(1772373909); // 2026-03-01, early afternoon in Europe
    m.desktop().now = [moment] { return moment; };
    EXPECT_FALSE(std::filesystem::exists(h.logsFolder())) << "nothing is made before the first line";

    QSignalSpy changed(&m, &AppModel::logChanged);
    m.log(QStringLiteral("Analysis started"));
    m.log(QStringLiteral("SC12_T1: no embedded timecode"), Severity::warning);
    m.log(QStringLiteral("A001.mov: stamp failed — disk full"), Severity::error);
    // A line break inside a message becomes the visible sign ␊, in memory as in the file, so one
    // entry stays one line.
    m.log(QStringLiteral("two\nlines"), Severity::info);
    EXPECT_EQ(changed.count(), 4);

    const std::string stamp = localText(moment);
    // After the two blanks the level word is padded to six characters, so warning and error texts
    // start in the same column; info lines have neither word nor padding.
    EXPECT_EQ(fileLines(h.activityLog()), (std::vector<std::string>{
                                              stamp + "  Analysis started",
                                              stamp + "  WARN  SC12_T1: no embedded timecode",
                                              stamp + "  ERROR A001.mov: stamp failed — disk full",
                                              stamp + "  two␊lines",
                                          }));
    ASSERT_EQ(m.log().size(), 4u);
    EXPECT_EQ(m.log()[1].level, Severity::warning);
    EXPECT_EQ(m.log()[2].level, Severity::error);
    EXPECT_EQ(m.log()[3].text, QStringLiteral("two␊lines"));
    EXPECT_EQ(m.log()[0].time, moment);
    EXPECT_NE(m.log()[0].id, m.log()[1].id);
}

TEST(ActivityLog, KeepsTheNewest2000LinesInMemoryAndEveryLineInTheFile)
{
    ModelHarness h;
    AppModel& m = h.model();
    for (int i = 1; i <= 2001; ++i)
        m.log(QStringLiteral("line %1").arg(i));
    ASSERT_EQ(m.log().size(), AppModel::kLogLimit);
    EXPECT_EQ(m.log().front().text, QStringLiteral("line 2"));
    EXPECT_EQ(m.log().back().text, QStringLiteral("line 2001"));
    const auto lines = fileLines(h.activityLog());
    ASSERT_EQ(lines.size(), 2001u);
    EXPECT_TRUE(lines.front().ends_with("  line 1"));
}

TEST(ActivityLog, TheLogShowsTheOtherWorkflowsLinesAndKeepsTheNewestOfAll)
{
    // The session workflow writes its lines to the shared log, never to this
    // model: they arrive here all the same, in the order they were written.
    ModelHarness h;
    AppModel& m = h.model();
    QSignalSpy changed(&m, &AppModel::logChanged);
    m.log(QStringLiteral("Analysis started"));
    for (int i = 0; i < 2500; ++i) {
        LogLine line;
        line.time = AppModel::Clock::now();
        line.text = QStringLiteral("[Timeline] line %1").arg(i);
        // Only the last line is an error, so its level can be followed through the shared log into
        // the model and into the file's level word.
        line.level = i == 2499 ? Severity::error : Severity::info;
        h.sharedLog().write(line);
    }
    EXPECT_EQ(changed.count(), 2501);
    ASSERT_EQ(m.log().size(), AppModel::kLogLimit);
    EXPECT_EQ(m.log().front().text, QStringLiteral("[Timeline] line 500"));
    EXPECT_EQ(m.log().back().text, QStringLiteral("[Timeline] line 2499"));
    EXPECT_EQ(m.log().back().level, Severity::error);
    const auto lines = fileLines(h.activityLog());
    ASSERT_EQ(lines.size(), 2501u);
    EXPECT_TRUE(lines.front().ends_with("  Analysis started"));
    EXPECT_TRUE(lines.back().ends_with("  ERROR [Timeline] line 2499")) << lines.back();
}

TEST(ActivityLog, AppendsAcrossRunsAndMakesTheFileAgainWhenDeleted)
{
    ModelHarness h;
    h.model().log(QStringLiteral("first run"));
    h.reset();
    // The second model writes to the same file, so the first run's line has to survive its opening
    // and come first.
    auto second = h.makeModel();
    second->log(QStringLiteral("second run"));
    auto lines = fileLines(h.activityLog());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with("  first run"));

    // The file goes while the model is alive. A writer that held it open would go on writing to
    // the deleted file with nothing at the path, so the next line has to create it anew.
    std::filesystem::remove(h.activityLog());
    second->log(QStringLiteral("after deleting"));
    lines = fileLines(h.activityLog());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("  after deleting"));
}

TEST(ActivityLog, NeverReplacesALogItCannotOpen)
{
    ModelHarness h;
    AppModel& m = h.model();
    m.log(QStringLiteral("made the folder"));
    // A log the user cannot write to, in a folder where anyone could put a
    // new file in its place.
    test::writeAll(h.activityLog(), "years of history\n");
    // The file is read-only but its folder is open to all, so only writing to the file is refused;
    // making a new one in its place would succeed and lose the history.
    std::filesystem::permissions(h.activityLog(), std::filesystem::perms::owner_read | std::filesystem::perms::group_read
                                                      | std::filesystem::perms::others_read);
    std::filesystem::permissions(h.logsFolder(), std::filesystem::perms::all);
    test::openToEveryone(h.logsFolder());
    {
        // Permission bits do not stop root, so the line is logged as another user, for whom the
        // refusal is real.
        test::AsOtherUser other;
        m.log(QStringLiteral("cannot be written"), Severity::error);
    }
    EXPECT_EQ(test::readAll(h.activityLog()), "years of history\n");
    EXPECT_EQ(m.log().back().text, QStringLiteral("cannot be written")) << "the line is still in memory";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(h.logsFolder()), {}), 1)
        << "no second file beside the log";
}

} // namespace
} // namespace kn
