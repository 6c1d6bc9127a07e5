// Saving the timeline of the current result.

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "SessionHarness.h"

namespace kn::test {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t filesIn(const fs::path& folder)
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++n;
    return n;
}

// A session with a finished sync whose result is named `name`.
struct Saved {
    SessionHarness h;
    std::unique_ptr<FakeSyncs> syncs;
    std::optional<fs::path> answer; // the save panel's
    QString proposed;
    std::optional<fs::path> folder;
    QString message;
    std::vector<fs::path> revealed;

    explicit Saved(const std::string& name)
    {
        h.app();
        const fs::path shoot = h.dir() / "Shoot";
        touch(shoot / "Sound" / "T1.wav");
        touch(shoot / "Cards" / "A" / "A001.mov");
        touch(shoot / "Cards" / "B" / "B001.mov");
        h.model().add({shoot / "Sound", shoot / "Cards" / "A", shoot / "Cards" / "B"});
        syncs = std::make_unique<FakeSyncs>(h.model(), [name](FakeRun&) { return makeResult(name, 2, 1); });
        h.model().startSync();
        EXPECT_TRUE(waitUntil([&] { return h.model().phase() == SessionModel::Phase::done; }));
        h.model().desktop().savePanel = [this](const QString& p, const std::optional<fs::path>& f, const QString& m) {
            proposed = p;
            folder = f;
            message = m;
            return answer;
        };
        h.model().desktop().reveal = [this](const fs::path& file) { revealed.push_back(file); };
    }
    SessionModel& model() { return h.model(); }
};

TEST(SessionSave, WritesBothFilesWhereTheUserChose)
{
    Saved s("Day 1");
    const fs::path target = s.h.dir() / "Out" / "Day 1 - synced.otio";
    fs::create_directories(target.parent_path());
    s.answer = target;

    s.model().saveTimeline(true);
    EXPECT_EQ(s.proposed, "Day 1 - synced.otio");
    EXPECT_EQ(s.folder, s.h.dir() / "Shoot") << "the folder that holds the whole shoot";
    EXPECT_EQ(s.message,
              "Save the synced timeline. In DaVinci Resolve: File → Import → Timeline… and choose this file.");
    EXPECT_EQ(s.model().savedTo(), target);
    EXPECT_NE(readAll(target).find("\"OTIO_SCHEMA\": \"Timeline.1\""), std::string::npos);
    EXPECT_FALSE(readAll(s.h.dir() / "Out" / "Day 1 - synced.txt").empty());
    EXPECT_EQ(filesIn(target.parent_path()), 2u) << "no temporary file left";
    EXPECT_EQ(leveledLog(s.model()).back(), "Timeline saved: " + QString::fromStdString(target.string())
                                                + " (+ report Day 1 - synced.txt)");
    EXPECT_EQ(s.revealed, std::vector<fs::path>{target});
}

TEST(SessionSave, SavingAgainReplacesBothFiles)
{
    Saved s("Day 1");
    const fs::path target = s.h.dir() / "Day - synced.otio";
    s.model().writeTimeline(makeResult("First", 1, 0), target, false);
    const std::string first = readAll(target), firstReport = readAll(s.h.dir() / "Day - synced.txt");
    s.model().writeTimeline(makeResult("Second", 2, 0), target, false);
    EXPECT_NE(readAll(target), first);
    EXPECT_NE(readAll(s.h.dir() / "Day - synced.txt"), firstReport);
    EXPECT_NE(readAll(target).find("Second"), std::string::npos);
    EXPECT_TRUE(s.revealed.empty()) << "not asked to reveal";
}

TEST(SessionSave, AReportThatCannotBeWrittenIsLoggedAndSavedToStays)
{
    Saved s("Day 1");
    const fs::path earlier = s.h.dir() / "Earlier.otio";
    s.answer = earlier;
    s.model().saveTimeline(false);
    ASSERT_EQ(s.model().savedTo(), earlier);

    const fs::path target = s.h.dir() / "Blocked.otio";
    fs::create_directories(s.h.dir() / "Blocked.txt"); // where the report would go
    s.answer = target;
    s.model().saveTimeline(true);
    EXPECT_EQ(s.model().savedTo(), earlier);
    EXPECT_TRUE(fs::exists(target)) << "the timeline file written first stays";
    const QString line = leveledLog(s.model()).back();
    EXPECT_TRUE(line.startsWith("E: Could not save the timeline: ")) << line.toStdString();
    EXPECT_TRUE(line.contains("Blocked.txt")) << line.toStdString();
    EXPECT_TRUE(s.revealed.empty());
}

TEST(SessionSave, RefusesANameItsReportWouldOverwrite)
{
    Saved s("Day 1");
    const fs::path target = s.h.dir() / "Day 1.txt";
    s.model().writeTimeline(*s.model().result(), target, true);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(s.model().savedTo());
    EXPECT_EQ(leveledLog(s.model()).back(), "E: Could not save the timeline: Day 1.txt would be replaced by its "
                                            "report: choose a name that does not end in .txt");

    // Other names without ".otio" are fine: "Day 1" gets "Day 1.txt" beside it.
    s.model().writeTimeline(*s.model().result(), s.h.dir() / "Day 1", false);
    EXPECT_EQ(s.model().savedTo(), s.h.dir() / "Day 1");
    EXPECT_TRUE(fs::is_regular_file(s.h.dir() / "Day 1.txt"));
}

TEST(SessionSave, CancellingWritesAndLogsNothing)
{
    Saved s("Day 1");
    const size_t lines = s.model().log().size();
    const size_t files = filesIn(s.h.dir().path());
    s.model().saveTimeline(true);
    EXPECT_FALSE(s.model().savedTo());
    EXPECT_EQ(s.model().log().size(), lines);
    EXPECT_EQ(filesIn(s.h.dir().path()), files);
    EXPECT_TRUE(s.revealed.empty());
}

TEST(SessionSave, NothingToSaveWithoutAResult)
{
    SessionHarness h;
    bool asked = false;
    h.model().desktop().savePanel = [&](const QString&, const std::optional<fs::path>&, const QString&) {
        asked = true;
        return std::optional<fs::path>(h.dir() / "x.otio");
    };
    h.model().saveTimeline(true);
    EXPECT_FALSE(asked);
    EXPECT_TRUE(h.model().log().empty());
}

TEST(SessionSave, RevealsNothingWhileNotPersisting)
{
    Saved s("Day 1");
    s.model().setPersist(false);
    const fs::path target = s.h.dir() / "Day 1 - synced.otio";
    s.model().writeTimeline(*s.model().result(), target, true);
    EXPECT_EQ(s.model().savedTo(), target);
    EXPECT_TRUE(leveledLog(s.model()).back().startsWith("Timeline saved: "));
    EXPECT_TRUE(s.revealed.empty());
}

TEST(SessionSave, AnEditForgetsWhereTheResultWasSaved)
{
    Saved s("Day 1");
    s.answer = s.h.dir() / "Day.otio";
    s.model().saveTimeline(false);
    ASSERT_TRUE(s.model().savedTo());
    s.model().moveCamera(0, 1);
    EXPECT_FALSE(s.model().savedTo());
    EXPECT_FALSE(s.model().result());
}

} // namespace
} // namespace kn::test
