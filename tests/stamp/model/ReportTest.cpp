// The CSV report and the copy of the log beside it.

#include <gtest/gtest.h>

#include <ctime>

#include "ModelHarness.h"
#include "core/text/Utf8.h"
#include "support/MovieFixtures.h"
#include "support/Process.h"

namespace kn {
namespace {

namespace fs = std::filesystem;
using test::ModelHarness;
using Severity = Issue::Severity;

// Keeps what follows the last line feed as a final entry, even an empty one: "a\nb\n" gives "a",
// "b" and "". The tests rely on this to tell whether a file ends in a line feed.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

AppModel::Clock::time_point localMoment(int year, int month, int day, int hour, int minute)
{
    std::tm t{};
    // The tm fields count years from 1900 and months from 0, so March 2026 is 126 and 2.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    // Minus one lets mktime work out whether daylight saving time holds at that moment; 0 would
    // put summer times an hour off.
    t.tm_isdst = -1;
    return AppModel::Clock::from_time_t(std::mktime(&t));
}

// A model with three rows, two of them under names that would break a line
// or the encoding of a report written as they are.
class Report : public ::testing::Test {
protected:
    // The clips are only read, so the tests of this program share them.
    static const std::vector<fs::path>& sharedClips()
    {
        // Declared before the paths and static like them, so the folder and its clips last until
        // the program ends, across all tests of the fixture.
        static test::TempDir folder;
        static const std::vector<fs::path> made = [] {
            fs::create_directories(folder / "Cam\nB");
            fs::create_directories(folder / "CamA");
            // The order here is the row order expected in the CSV. The last name has a lone byte
            // E9, which is not valid UTF-8.
            return std::vector<fs::path>{
                test::makeClip(folder / "CamA" / "A001.mov", test::ClipSpec().withSeconds(1).withTimecode("01:00:00:00")),
                test::makeClip(folder / "Cam\nB" / "take\n1.mp4", test::ClipSpec().withSeconds(1).withAudio("")),
                test::makeClip(folder / "CamA" / "caf\xe9.mov", test::ClipSpec().withSeconds(1))};
        }();
        return made;
    }

    void SetUp() override
    {
        clips = sharedClips();
        AppModel& m = h.model();
        m.add(clips, false);
        ASSERT_TRUE(test::waitUntilSettled(m, 1));
        // The answer is read when the panel is called, so a test can still change it after SetUp.
        m.desktop().savePanel = [this](const QString& name) {
            proposed = name;
            return answer;
        };
        m.desktop().reveal = [this](const fs::path& file) { revealed.push_back(file); };
        fs::create_directories(out);
    }

    test::TempDir dir;
    ModelHarness h;
    std::vector<fs::path> clips;
    fs::path out = dir / "Reports";
    std::optional<fs::path> answer = out / "Kestrelon report.csv";
    QString proposed;
    std::vector<fs::path> revealed;
};

TEST_F(Report, WritesTheCsvAndTheLogBesideItThenShowsTheCsv)
{
    AppModel& m = h.model();
    const auto moment = localMoment(2026, 3, 1, 14, 5);
    // Fixing the clock before the next log line gives that line the time 14:05:00 and the proposed
    // name its "2026-03-01 1405".
    m.desktop().now = [moment] { return moment; };
    m.log(QStringLiteral("second\nline"), Severity::warning);
    test::writeAll(out / "Kestrelon report.csv", "an older report\n");
    // Copied before the export, which adds its own line to the log once the log copy is written.
    const std::deque<LogLine> logged = m.log();

    m.exportReport();
    EXPECT_EQ(proposed, QStringLiteral("Kestrelon report 2026-03-01 1405.csv"));

    const std::string csv = test::readAll(out / "Kestrelon report.csv");
    EXPECT_TRUE(text::isValidUtf8(csv));
    auto lines = splitLines(csv);
    // Three rows make 1 + 3 + 1 = 5 entries, the last being the empty one after the final line
    // feed. Had the export appended to the older report, there would be 6.
    ASSERT_EQ(lines.size(), 5u) << "header, one line per row, nothing after the last line feed:\n" << csv;
    EXPECT_EQ(lines[0], "File,Folder,Camera,FPS,Duration (s),Status,Confidence %,Start TC,Previous TC,Master,"
                        "Offset in master (s),Drift ppm,Windows agreeing,TC source,Notes");
    EXPECT_TRUE(lines[1].starts_with("\"A001.mov\",\"CamA\",\"CamA\",25,1.00,Waiting,0,,01:00:00:00,")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with("\"take␊1.mp4\",\"Cam␊B\",")) << lines[2];
    EXPECT_TRUE(lines[2].ends_with(",\"No audio track to match\"")) << lines[2];
    // The lone byte comes out as EF BF BD, the UTF-8 form of the replacement character U+FFFD.
    EXPECT_TRUE(lines[3].starts_with("\"caf\xef\xbf\xbd.mov\",\"CamA\",")) << lines[3];
    EXPECT_EQ(lines[4], "");

    // The log copy: time, two blanks, text; no levels, no final line feed.
    const std::string copy = test::readAll(out / "Kestrelon report.log.txt");
    EXPECT_NE(copy.back(), '\n');
    lines = splitLines(copy);
    ASSERT_EQ(lines.size(), logged.size());
    // The time fills characters 0 to 7, the blanks 8 and 9, and the text starts at 10. Since it
    // must equal the logged text, a line feed has to be replaced when the line is logged, not on
    // export.
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        ASSERT_GE(lines[i].size(), 10u);
        EXPECT_EQ(lines[i].substr(8, 2), "  ");
        EXPECT_EQ(lines[i][2], ':');
        EXPECT_EQ(QString::fromStdString(lines[i].substr(10)), logged[i].text);
    }
    EXPECT_EQ(lines.back(), "14:05:00  second␊line");

    EXPECT_EQ(m.log().back().text, QStringLiteral("Report saved: Kestrelon report.csv (+ log)"));
    EXPECT_EQ(m.log().back().level, Severity::info);
    EXPECT_EQ(revealed, std::vector<fs::path>{out / "Kestrelon report.csv"});
    EXPECT_EQ(std::distance(fs::directory_iterator(out), {}), 2) << "no temporary file is left";
}

TEST_F(Report, WritesNothingWhenThePanelIsCancelled)
{
    // An empty optional stands for a cancelled panel; the proposed name, checked below, shows that
    // the panel was still asked.
    answer.reset();
    const size_t lines = h.model().log().size();
    h.model().exportReport();
    EXPECT_FALSE(proposed.isEmpty());
    EXPECT_EQ(h.model().log().size(), lines);
    EXPECT_TRUE(fs::is_empty(out));
    EXPECT_TRUE(revealed.empty());
}

TEST_F(Report, SaysWhyItCouldNotSaveTheReport)
{
    AppModel& m = h.model();
    test::writeAll(dir / "plain-file", "");
    answer = dir / "plain-file" / "report.csv";
    m.exportReport();
    EXPECT_EQ(m.log().back().text, QString::fromStdString("Could not save report: The file \"report.csv\" could not be saved "
                                                          "in the folder \"" + (dir / "plain-file").string()
                                                          + "\" (Not a directory)."));
    EXPECT_EQ(m.log().back().level, Severity::error);

    fs::create_directories(dir / "Locked");
    fs::permissions(dir / "Locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read
                                        | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    test::openToEveryone(dir / "Locked");
    answer = dir / "Locked" / "report.csv";
    {
        // Permission bits do not hold back the superuser, so the export runs as another user; the
        // scope ends that before the folder is checked.
        test::AsOtherUser other;
        m.exportReport();
    }
    EXPECT_EQ(m.log().back().text, QString::fromStdString("Could not save report: The file \"report.csv\" could not be saved "
                                                          "in the folder \"" + (dir / "Locked").string()
                                                          + "\" (Permission denied)."));
    EXPECT_TRUE(fs::is_empty(dir / "Locked"));
    EXPECT_TRUE(revealed.empty());
}

TEST_F(Report, KeepsTheCsvWhenOnlyTheLogCopyFails)
{
    AppModel& m = h.model();
    // A folder holding another folder takes the log copy's name, so a file cannot simply replace
    // it, while the CSV beside it can still be written.
    fs::create_directories(out / "Kestrelon report.log.txt" / "in the way");
    m.exportReport();
    EXPECT_TRUE(m.log().back().text.startsWith(
        QStringLiteral("Could not save report: The file \"Kestrelon report.log.txt\" could not be saved")))
        << m.log().back().text.toStdString();
    EXPECT_EQ(m.log().back().level, Severity::error);
    EXPECT_TRUE(fs::is_regular_file(out / "Kestrelon report.csv"));
    // The success line and the reveal wait for both files, so a half-finished export reports only
    // the error.
    EXPECT_EQ(test::countLinesStartingWith(m, QStringLiteral("Report saved: ")), 0u);
    EXPECT_TRUE(revealed.empty());
}

} // namespace
} // namespace kn
