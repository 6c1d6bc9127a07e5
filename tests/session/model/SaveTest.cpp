// Saving the timeline of the current result.

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "SessionHarness.h"
#include "support/RenameHook.h"

namespace kn::test {
namespace {

namespace fs = std::filesystem;

// Saves a finished sync result through a SessionModel and checks what each attempt leaves behind:
// the timeline and its report, the log, the saved path, the failure text and what was revealed.
// Saved adds real files to a session, runs a fake sync to its end, then replaces the desktop's
// save panel, reveal and alert with lambdas that record their arguments and answer from its
// fields. A test sets those answers first, then calls saveTimeline, which goes through the panel,
// or writeTimeline, which takes a result and a target directly. Failure tests compare folder entry
// counts from before and after, so a leftover temporary file shows whatever its name.
std::string readAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    // A file that is empty or cannot be opened gives no characters and just sets failbit on text,
    // so both read as an empty string. Tests that must tell a missing file from an empty one check
    // fs::exists as well.
    text << in.rdbuf();
    return text.str();
}

// Counts the direct entries, with subfolders as one each and nothing below them. A missing folder
// throws from directory_iterator, so the folder has to exist first.
size_t filesIn(const fs::path& folder)
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++n;
    return n;
}

// A session with a finished sync whose result is named `name`.
struct Saved {
    // Declared first, so it is built before syncs, which needs its model, and destroyed after it.
    SessionHarness h;
    std::unique_ptr<FakeSyncs> syncs;
    // Without a value the panel lambda returns nullopt, which saveTimeline takes as a cancelled
    // panel.
    std::optional<fs::path> answer; // the save panel's
    QString proposed;
    std::optional<fs::path> folder;
    QString message;
    std::vector<fs::path> revealed;
    std::vector<SessionModel::Alert> alerts;
    // Index into the alert's buttons, so for the replace question 0 is "Replace" and 1 is
    // "Cancel".
    int alertAnswer = -1;      // closed without a choice
    // Runs after the panel's arguments are recorded and before the answer is returned, so a test
    // can change the model while saveTimeline is still inside the panel call.
    std::function<void()> duringPanel;

    explicit Saved(const std::string& name)
    {
        // The three added folders have Shoot as their nearest common parent, which is the folder
        // the save panel is expected to start in.
        const fs::path shoot = h.dir() / "Shoot";
        touch(shoot / "Sound" / "T1.wav");
        touch(shoot / "Cards" / "A" / "A001.mov");
        touch(shoot / "Cards" / "B" / "B001.mov");
        h.model().add({shoot / "Sound", shoot / "Cards" / "A", shoot / "Cards" / "B"});
        // Gives two placed clips and one left out. The name is captured by value because a test
        // may start another sync after this constructor, and its parameter, are gone.
        syncs = std::make_unique<FakeSyncs>(h.model(), [name](FakeRun&) { return makeResult(name, 2, 1); });
        h.model().startSync();
        // An ASSERT returns from its function and cannot be used in a constructor, so this is an
        // EXPECT and a sync that does not finish lets the test go on.
        EXPECT_TRUE(waitUntil([&] { return h.model().phase() == SessionModel::Phase::done; }));
        // The desktop lambdas capture this, so a Saved has to stay at the address where it was
        // built.
        h.model().desktop().savePanel = [this](const QString& p, const std::optional<fs::path>& f, const QString& m) {
            proposed = p;
            folder = f;
            message = m;
            if (duringPanel)
                duringPanel();
            return answer;
        };
        h.model().desktop().reveal = [this](const fs::path& file) { revealed.push_back(file); };
        h.model().desktop().alert = [this](const SessionModel::Alert& alert) {
            alerts.push_back(alert);
            return alertAnswer;
        };
    }
    SessionModel& model() { return h.model(); }
};

TEST(SessionSave, WritesBothFilesWhereTheUserChose)
{
    Saved s("Day 1");
    const fs::path target = s.h.dir() / "Out" / "Day 1 - synced.otio";
    // A save does not make missing folders, so the target's parent has to be there for it to work.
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
    // Two entries are the timeline and its report, so a third would be something the save forgot
    // to remove.
    EXPECT_EQ(filesIn(target.parent_path()), 2u) << "no temporary file left";
    EXPECT_EQ(leveledLog(s.model()).back(), "Timeline saved: " + QString::fromStdString(target.string())
                                                + " (+ report Day 1 - synced.txt)");
    // The true passed to saveTimeline asks for the reveal, and it names the timeline, not the
    // report.
    EXPECT_EQ(s.revealed, std::vector<fs::path>{target});
}

TEST(SessionSave, SavingAgainReplacesBothFiles)
{
    Saved s("Day 1");
    const fs::path target = s.h.dir() / "Day - synced.otio";
    // The two results differ in name and in clip count, so both the timeline and the report must
    // change if the second write really replaced them.
    s.model().writeTimeline(makeResult("First", 1, 0), target, false);
    const std::string first = readAll(target), firstReport = readAll(s.h.dir() / "Day - synced.txt");
    s.model().writeTimeline(makeResult("Second", 2, 0), target, false);
    EXPECT_NE(readAll(target), first);
    EXPECT_NE(readAll(s.h.dir() / "Day - synced.txt"), firstReport);
    EXPECT_NE(readAll(target).find("Second"), std::string::npos);
    EXPECT_TRUE(s.revealed.empty()) << "not asked to reveal";
}

TEST(SessionSave, AReportThatCannotBeWrittenSavesNeitherFileAndSaysSo)
{
    Saved s("Day 1");
    const fs::path earlier = s.h.dir() / "Earlier.otio";
    // An earlier save that works gives savedTo a value, so the test can see that the failed save
    // leaves it alone rather than merely finding it empty.
    s.answer = earlier;
    s.model().saveTimeline(false);
    ASSERT_EQ(s.model().savedTo(), earlier);

    const fs::path target = s.h.dir() / "Blocked.otio";
    fs::create_directories(s.h.dir() / "Blocked.txt"); // where the report would go
    // Counted after the blocking folder is made, so the failed save must leave this exact number.
    // alertAnswer is still -1, and a declined alert would log nothing, so the error line below
    // also shows that a folder in the report's place is a failure and not a question.
    const size_t files = filesIn(s.h.dir().path());
    s.answer = target;
    s.model().saveTimeline(true);
    EXPECT_EQ(s.model().savedTo(), earlier);
    EXPECT_FALSE(fs::exists(target)) << "a timeline without its report";
    const QString line = leveledLog(s.model()).back();
    EXPECT_TRUE(line.startsWith("E: Could not save the timeline: ")) << line.toStdString();
    EXPECT_TRUE(line.contains("Blocked.txt")) << line.toStdString();
    EXPECT_TRUE(line.endsWith(" Nothing was saved.")) << line.toStdString();
    EXPECT_TRUE(s.revealed.empty());
    EXPECT_EQ(filesIn(s.h.dir().path()), files) << "no temporary file left";
}

// The second file of the pair cannot take its place after the report was
// written: the earlier report stays, and the log says nothing was saved.
TEST(SessionSave, ATimelineThatCannotTakeItsPlaceSavesNeitherFileAndSaysSo)
{
    struct Case {
        std::string what;
        fs::path earlier; // where an earlier save went
        fs::path target;  // the timeline file now chosen, with the same report
        std::string reason;
    };
    // File names may have 255 bytes here. 251 plus ".otio" is 256 and too long, while 251 plus
    // ".txt" is 255 and fits, so the report can be written and just the timeline fails.
    const std::string stem(251, 'n');
    for (const Case& c : {Case{"the timeline's own name is a folder", "Blocked.otio", "Blocked.otio", "Is a directory"},
                          // Its report's name is one byte shorter and fits.
                          Case{"a name one byte longer than the system allows", stem, stem + ".otio",
                               "File name too long"}}) {
        SCOPED_TRACE(c.what);
        Saved s("Day 1");
        const fs::path earlier = s.h.dir() / c.earlier, target = s.h.dir() / c.target;
        // Leaves a report of an earlier save under the very name the next save needs. Its first
        // line is "Earlier", so a replacement by the "Day 1" result would show.
        s.model().writeTimeline(makeResult("Earlier", 1, 0), earlier, false);
        const fs::path elsewhere = s.h.dir() / "Elsewhere.otio";
        s.answer = elsewhere;
        // Moves savedTo to a third path, so the check after the failure cannot pass by mistake
        // with the earlier or the new target.
        s.model().saveTimeline(false);
        ASSERT_EQ(s.model().savedTo(), elsewhere);
        // In the first case the earlier timeline gives way to a folder of the same name, which a
        // file cannot be renamed over. In the second the target was never made, and its name alone
        // is refused.
        if (c.earlier == c.target) {
            fs::remove(target);
            fs::create_directory(target);
        }
        const fs::path report = s.h.dir() / (c.earlier.stem().string() + ".txt");
        const std::string earlierReport = readAll(report);
        ASSERT_TRUE(earlierReport.starts_with("Earlier\n"));
        // Taken after the swap above, so the count covers the earlier report, the file saved
        // elsewhere and the blocking folder where there is one.
        const size_t files = filesIn(s.h.dir().path());

        s.answer = target;
        s.model().saveTimeline(true);
        EXPECT_TRUE(s.alerts.empty()) << "the report of the earlier save is replaced without asking";
        EXPECT_EQ(s.model().savedTo(), elsewhere);
        EXPECT_EQ(readAll(report), earlierReport) << "a new report beside no timeline";
        EXPECT_EQ(leveledLog(s.model()).back(),
                  "E: Could not save the timeline: The file \"" + QString::fromStdString(c.target.string())
                      + "\" could not be saved in the folder \"" + QString::fromStdString(s.h.dir().path().string())
                      + "\" (" + QString::fromStdString(c.reason) + "). Nothing was saved.");
        EXPECT_TRUE(s.revealed.empty());
        EXPECT_EQ(filesIn(s.h.dir().path()), files) << "a temporary file was left";
    }
}

// Where the file system cannot exchange two files (exFAT, some network
// shares), a report put in place cannot go back: the log says what was saved.
TEST(SessionSave, AReportLeftWithoutItsTimelineIsSaidAsItIs)
{
    Saved s("Day 1");
    const fs::path target = s.h.dir() / "Day.otio", report = s.h.dir() / "Day.txt";
    s.model().writeTimeline(makeResult("Earlier", 1, 0), target, false);
    const fs::path elsewhere = s.h.dir() / "Elsewhere.otio";
    s.answer = elsewhere;
    s.model().saveTimeline(false);
    ASSERT_EQ(s.model().savedTo(), elsewhere);
    // Kept to show that the timeline stays the earlier one although its report is replaced.
    const std::string earlierTimeline = readAll(target);
    const size_t files = filesIn(s.h.dir().path());
    {
        // Exchange refused as exFAT refuses it, and the timeline's rename failing.
        const test::RenameHook hook([&](const fs::path& to, RenameStep step) {
            if (step == RenameStep::exchange)
                return EINVAL;
            // The returned number is the errno the step fails with, and 0 lets it go ahead. The
            // report's rename gets 0 and takes effect; the timeline's gets EIO, which the log
            // shows as "Input/output error".
            return to == target ? EIO : 0;
        });
        s.model().writeTimeline(*s.model().result(), target, true);
    }
    EXPECT_EQ(leveledLog(s.model()).back(),
              "E: Could not save the timeline: The file \"Day.otio\" could not be saved in the folder \""
                  + QString::fromStdString(s.h.dir().path().string())
                  + "\" (Input/output error). Only its report was saved, as Day.txt.");
    // The pair no longer matches: the report is of "Day 1", while the timeline beside it is still
    // of "Earlier".
    EXPECT_TRUE(readAll(report).starts_with("Day 1\n"));
    EXPECT_EQ(readAll(target), earlierTimeline);
    EXPECT_EQ(s.model().savedTo(), elsewhere) << "still the earlier save's";
    EXPECT_TRUE(s.revealed.empty());
    EXPECT_EQ(filesIn(s.h.dir().path()), files) << "a temporary file was left";
}

TEST(SessionSave, RefusesANameItsReportWouldOverwrite)
{
    Saved s("Day 1");
    // The report takes the timeline's name with its extension changed to .txt, so for this target
    // both files would be the same one.
    const fs::path target = s.h.dir() / "Day 1.txt";
    s.model().writeTimeline(*s.model().result(), target, true);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(s.model().savedTo());
    EXPECT_EQ(leveledLog(s.model()).back(), "E: Could not save the timeline: Day 1.txt would be replaced by its "
                                            "report: choose a name that does not end in .txt");

    // Camera drives (exFAT, FAT) do not tell "x.TXT" from "x.txt".
    for (const char* name : {"Day 1.TXT", "Day 1.Txt"}) {
        // The refusal comes from comparing the names without regard to case, not from asking the
        // file system, so it holds as well on a disk that would keep the two files apart.
        s.model().writeTimeline(*s.model().result(), s.h.dir() / name, true);
        EXPECT_FALSE(fs::exists(s.h.dir() / name)) << name;
        EXPECT_FALSE(fs::exists(s.h.dir() / "Day 1.txt")) << name;
        EXPECT_EQ(leveledLog(s.model()).back(), "E: Could not save the timeline: " + QString::fromLatin1(name)
                                                    + " would be replaced by its report: choose a name that does not "
                                                      "end in .txt");
    }
    EXPECT_FALSE(s.model().savedTo());

    // Other names without ".otio" are fine: "Day 1" gets "Day 1.txt" beside it.
    s.model().writeTimeline(*s.model().result(), s.h.dir() / "Day 1", false);
    // A name without an extension is kept as the user typed it, and no ".otio" is added to it.
    EXPECT_EQ(s.model().savedTo(), s.h.dir() / "Day 1");
    EXPECT_TRUE(fs::is_regular_file(s.h.dir() / "Day 1.txt"));
    // "cut.txts" is a timeline like any other, and its report is "cut.txt".
    s.model().writeTimeline(*s.model().result(), s.h.dir() / "cut.txts", false);
    EXPECT_EQ(s.model().savedTo(), s.h.dir() / "cut.txts");
    EXPECT_NE(readAll(s.h.dir() / "cut.txts").find("\"OTIO_SCHEMA\": \"Timeline.1\""), std::string::npos);
    // The report begins with the name of the result and not of the file, hence "Day 1" in cut.txt.
    EXPECT_TRUE(readAll(s.h.dir() / "cut.txt").starts_with("Day 1\n"));
    EXPECT_EQ(leveledLog(s.model()).back(), "Timeline saved: " + QString::fromStdString((s.h.dir() / "cut.txts").string())
                                                + " (+ report cut.txt)");
}

TEST(SessionSave, AFailedSaveIsToldBesideTheCommandsUntilSomethingNewer)
{
    Saved s("Day 1");
    fs::create_directories(s.h.dir() / "Out");
    // A plain file used as a folder in the first failing target, so the path below it cannot be
    // created.
    touch(s.h.dir() / "Out" / "notes");
    const struct {
        const char* what;
        fs::path target;
    } failures[] = {
        {"a folder that is a file", s.h.dir() / "Out" / "notes" / "Day.otio"},
        {"a name its report would replace", s.h.dir() / "Out" / "Day.txt"},
    };
    // Goes through the panel and asks for a reveal, as the save command would, instead of calling
    // writeTimeline directly.
    const auto failingSave = [&](const fs::path& target) {
        s.answer = target;
        s.model().saveTimeline(true);
    };
    for (const auto& c : failures) {
        // A fresh spy per case counts the signals of that failure alone. The second failure
        // replaces the text of the first and must be signalled again.
        QSignalSpy told(&s.model(), &SessionModel::saveFailureChanged);
        failingSave(c.target);
        const QString line = leveledLog(s.model()).back();
        ASSERT_TRUE(line.startsWith("E: Could not save the timeline: ")) << c.what;
        // The same words as the log, where the window says what saving is up to.
        EXPECT_EQ("E: " + s.model().saveFailure(), line) << c.what;
        EXPECT_EQ(told.count(), 1) << c.what;
        EXPECT_FALSE(s.model().savedTo()) << c.what;
    }

    // A save that works, an edit and a new sync each end it.
    s.answer = s.h.dir() / "Out" / "Day.otio";
    s.model().saveTimeline(false);
    EXPECT_EQ(s.model().savedTo(), s.h.dir() / "Out" / "Day.otio");
    EXPECT_TRUE(s.model().saveFailure().isEmpty()) << "after a save that works";
    failingSave(failures[0].target);
    ASSERT_FALSE(s.model().saveFailure().isEmpty());
    // A failed save sets the failure text but keeps the path of the last save that worked, as that
    // file still matches the result.
    EXPECT_EQ(s.model().savedTo(), s.h.dir() / "Out" / "Day.otio") << "the earlier save stands";
    s.model().startSync();
    // Checked before waiting, so the text must go when the sync starts and not when it ends.
    EXPECT_TRUE(s.model().saveFailure().isEmpty()) << "a new sync";
    // The sync has to finish first, because without a result the next failing save would have
    // nothing to save and could not fail.
    ASSERT_TRUE(waitUntil([&] { return s.model().phase() == SessionModel::Phase::done; }));
    failingSave(failures[0].target);
    ASSERT_FALSE(s.model().saveFailure().isEmpty());
    s.model().moveCamera(0, 1);
    EXPECT_TRUE(s.model().saveFailure().isEmpty()) << "an edit";
}

// A Latin-1 name from an old card: the timeline names its files by their
// paths as UTF-8 text, so it cannot name such a file in it. A file the
// timeline does not hold is named in the report all the same.
TEST(SessionSave, ANameThatIsNotUtf8InTheTimelineIsRefusedByNameAndOneOutsideItIsReported)
{
    Saved s("Day 1");
    const fs::path sound = s.h.dir() / "Shoot" / "Sound";
    // The literal is split because a hex escape takes in all hex digits that follow, and the "e"
    // would otherwise become part of \xDF.
    const std::string latin1 = "Gr\xF6\xDF" "e";

    // A copy, so the audio added here does not reach the model's own result, which is copied
    // afresh for the second half.
    SessionResult placed = *s.model().result();
    PlacedAudio item;
    item.trackName = "Boom";
    item.url = sound / (latin1 + ".WAV");
    item.channels = {0};
    // At 25 fps, 900000 frames are 36000 seconds, so the item sits at 10:00:00:00.
    item.trueStart = item.mediaStart = 900000;
    item.recordFrame = 900000;
    item.mediaDuration = 250;
    item.method = "Timecode";
    placed.audio = {item};
    const fs::path refused = s.h.dir() / "Refused.otio";
    s.model().writeTimeline(placed, refused, false);
    // The two bytes that are not UTF-8 are shown as one replacement character each, so the user
    // can still recognise the file.
    const QString why = "Could not save the timeline: \u201CGr\uFFFD\uFFFDe.WAV\u201D has a name that is not valid "
                        "UTF-8, which a timeline file cannot hold (in "
                        + QString::fromStdString(sound.string()) + "). Nothing was saved.";
    EXPECT_EQ(s.model().saveFailure(), why);
    EXPECT_EQ(leveledLog(s.model()).back(), "E: " + why);
    EXPECT_FALSE(fs::exists(refused));
    EXPECT_FALSE(fs::exists(s.h.dir() / "Refused.txt"));

    SessionResult outside = *s.model().result();
    // The last clip is the one the sync left out, so its name goes into the report but not into
    // the timeline.
    outside.clips.back().url = s.h.dir() / "Shoot" / "Cards" / "A" / (latin1 + ".mov");
    outside.clips.back().note = "No sound";
    outside.unreadableAudio = {{sound / (latin1 + ".WAV"), "it is not a WAV file"}};
    const fs::path saved = s.h.dir() / "Saved.otio";
    s.model().writeTimeline(outside, saved, false);
    // The refusal above left a failure text, and this successful write has to clear it.
    EXPECT_TRUE(s.model().saveFailure().isEmpty());
    const std::string timeline = readAll(saved), report = readAll(s.h.dir() / "Saved.txt");
    EXPECT_NE(timeline.find("\"OTIO_SCHEMA\": \"Timeline.1\""), std::string::npos);
    EXPECT_EQ(timeline.find("Gr"), std::string::npos) << "the timeline holds only placed files";
    EXPECT_NE(report.find("\n  Gr\uFFFD\uFFFDe.WAV: cannot be read (it is not a WAV file)\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("/ Gr\uFFFD\uFFFDe.mov: No sound\n"), std::string::npos) << report;
}

TEST(SessionSave, CancellingWritesAndLogsNothing)
{
    Saved s("Day 1");
    const size_t lines = s.model().log().size();
    const size_t files = filesIn(s.h.dir().path());
    // The answer was not set, so the panel returns nullopt as for a user who cancels.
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
    // Answers with a usable path on purpose: had the model asked, it would have gone on to save
    // and log, and the checks below would fail.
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
    // Turns off just the reveal in what is checked here: the file is still written, savedTo is set
    // and the log line appears.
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
    // Moving a camera drops the result itself, and the saved path goes with it because it spoke of
    // that result.
    s.model().moveCamera(0, 1);
    EXPECT_FALSE(s.model().savedTo());
    EXPECT_FALSE(s.model().result());
}

TEST(SessionSave, ProposesAPlainFileNameWhateverTheShootIsCalled)
{
    struct Case {
        QString shoot;
        QString proposed;
    };
    // A slash becomes "-", leading dots are dropped, and a line feed becomes its visible symbol.
    // So "../up" loses two dots and then gives "-up", while "..." and "" have nothing left and
    // fall back to "Synced timeline".
    const std::vector<Case> cases = {
        {"Day 1", "Day 1 - synced.otio"},
        {"Day 1/2", "Day 1-2 - synced.otio"},
        {".hidden", "hidden - synced.otio"},
        {"../up", "-up - synced.otio"},
        {"...", "Synced timeline - synced.otio"},
        {"Take\n2", "Take\u240A2 - synced.otio"},
        {"", "Synced timeline - synced.otio"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SessionModel::proposedTimelineName(c.shoot), c.proposed) << c.shoot.toStdString();
    // At most the 255 bytes a file name may have, cut between characters.
    for (const QString& longName : {QString(300, QLatin1Char('a')), QString(200, QChar(0x00E9)),
                                    QString::fromStdU32String(std::u32string(100, U'\U0001F3AC'))}) {
        // The ending takes 14 bytes and leaves 241 for the name. Cut at the last whole character,
        // that is 241 one-byte letters for 255 bytes in total, or 120 two-byte or 60 four-byte
        // characters for 254.
        const QByteArray name = SessionModel::proposedTimelineName(longName).toUtf8();
        EXPECT_LE(name.size(), 255);
        EXPECT_GT(name.size(), 250);
        EXPECT_TRUE(name.endsWith(" - synced.otio"));
        // A character cut in half would decode to a replacement character and encode to other
        // bytes, so the round trip would not give the same name.
        EXPECT_TRUE(QString::fromUtf8(name).toUtf8() == name) << "whole characters only";
    }

    // A "/" in the shoot's name saves in the folder chosen, and the name stays as it is.
    Saved s("Day 1/2");
    s.answer = s.h.dir() / "Out" / "Day 1-2 - synced.otio";
    fs::create_directories(s.h.dir() / "Out");
    s.model().saveTimeline(false);
    EXPECT_EQ(s.proposed, "Day 1-2 - synced.otio");
    EXPECT_EQ(s.model().savedTo(), s.answer);
    // The eight characters are the whole first line with its line feed: the report keeps the slash
    // that the file name cannot have.
    EXPECT_EQ(readAll(s.h.dir() / "Out" / "Day 1-2 - synced.txt").substr(0, 8), "Day 1/2\n");
    EXPECT_EQ(s.model().result()->name, "Day 1/2");
}

TEST(SessionSave, AsksBeforeReplacingAFileBesideTheTimelineTheUserDidNotChoose)
{
    Saved s("Day 1");
    const fs::path notes = s.h.dir() / "notes.txt";
    std::ofstream(notes) << "my notes\n";
    // With read permission alone the file cannot be opened for writing by an ordinary user. The
    // later replacement still works because a rename needs rights on the folder, not on the file.
    fs::permissions(notes, fs::perms::owner_read);
    s.answer = s.h.dir() / "notes.otio";
    const size_t lines = s.model().log().size();

    // Closed, or Cancel: nothing is written.
    for (const int answer : {-1, 1}) {
        s.alertAnswer = answer;
        s.model().saveTimeline(true);
        EXPECT_EQ(readAll(notes), "my notes\n");
        EXPECT_FALSE(fs::exists(s.h.dir() / "notes.otio"));
        EXPECT_FALSE(s.model().savedTo());
        EXPECT_EQ(s.model().log().size(), lines);
        EXPECT_TRUE(s.revealed.empty());
    }
    // One alert for each of the two refused saves, so the first refusal was not remembered as an
    // answer.
    ASSERT_EQ(s.alerts.size(), 2u);
    EXPECT_EQ(s.alerts[0].message, "Replace “notes.txt”?");
    EXPECT_EQ(s.alerts[0].informative, "The timeline’s report is saved beside it as “notes.txt”, and a file of that "
                                       "name is already in this folder. Replacing it loses what it holds.");
    EXPECT_EQ(s.alerts[0].buttons, (std::vector<QString>{"Replace", "Cancel"}));

    // Replace: both files are saved.
    s.alertAnswer = 0;
    s.model().saveTimeline(false);
    EXPECT_EQ(s.model().savedTo(), s.answer);
    EXPECT_TRUE(readAll(notes).starts_with("Day 1\nTimeline 25 fps"));

    // A report an earlier save left is replaced without asking.
    s.model().saveTimeline(false);
    // Two refusals and one Replace make three, so the last save added no alert.
    EXPECT_EQ(s.alerts.size(), 3u);
    EXPECT_EQ(leveledLog(s.model()).back(), "Timeline saved: " + QString::fromStdString(s.answer->string())
                                                + " (+ report notes.txt)");
}

TEST(SessionSave, AFifoInTheReportsPlaceIsAskedAboutNeverOpened)
{
    Saved s("Day 1");
    const fs::path fifo = s.h.dir() / "Day 1 - synced.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    s.answer = s.h.dir() / "Day 1 - synced.otio";

    // A read of the FIFO would wait for a writer for ever; after a while the
    // watchdog becomes one, so that such a read ends and the test can fail.
    std::atomic<bool> finished = false;
    std::thread watchdog([&] {
        const auto helpAt = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!finished.load()) {
            if (std::chrono::steady_clock::now() >= helpAt) {
                // Opening a FIFO for writing without blocking fails while nobody has it open for
                // reading. It therefore succeeds just when the save is stuck reading, and closing
                // it at once gives that reader its end of file.
                const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0)
                    ::close(writer);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const auto started = std::chrono::steady_clock::now();
    s.model().saveTimeline(false);
    const auto took = std::chrono::steady_clock::now() - started;
    // A blocked read could end no earlier than the watchdog's help at two seconds, so a shorter
    // time shows that the save did not wait on the FIFO.
    EXPECT_LT(took, std::chrono::seconds(2)) << "the window's thread waited on the FIFO";

    // It is not a report of an earlier save: the user is asked first.
    ASSERT_EQ(s.alerts.size(), 1u);
    EXPECT_EQ(s.alerts[0].message, "Replace “Day 1 - synced.txt”?");
    EXPECT_FALSE(s.model().savedTo());
    s.alertAnswer = 0;
    s.model().saveTimeline(false);
    // Has to come before the join, since the watchdog's loop ends on nothing else.
    finished = true;
    watchdog.join();
    EXPECT_EQ(s.model().savedTo(), s.answer);
    // The FIFO's name now belongs to a plain file, so the report took its place instead of being
    // written into it.
    EXPECT_TRUE(fs::is_regular_file(fifo));
}

TEST(SessionSave, AResultDroppedWhileThePanelIsOpenIsNotMarkedSaved)
{
    Saved s("Day 1");
    // Files handed over by another start of the program arrive while the
    // panel is open: the intake drops the result on show.
    const fs::path more = s.h.dir() / "Shoot" / "Cards" / "C";
    touch(more / "C001.mov");
    // The add runs in the middle of saveTimeline and drops the model's result, yet the file must
    // still be written. The save therefore has to hold on to the result it began with and cannot
    // read the model's again after the panel.
    s.duringPanel = [&] { s.model().add({more}); };
    s.answer = s.h.dir() / "Day 1 - synced.otio";
    s.model().saveTimeline(true);
    EXPECT_FALSE(s.model().result());
    EXPECT_FALSE(s.model().savedTo()) << "no result to have been saved";
    EXPECT_TRUE(fs::exists(*s.answer)) << "what the user saved is there";
    EXPECT_EQ(leveledLog(s.model()).back(), "Timeline saved: " + QString::fromStdString(s.answer->string())
                                                + " (+ report Day 1 - synced.txt)");
}

} // namespace
} // namespace kn::test
