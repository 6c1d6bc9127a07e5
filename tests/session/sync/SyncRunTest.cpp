// The sync run's first phases on small files, with the camera probe and the
// analysis replaced: input checks, progress, timeline rate, audio files and
// clock, recordings and mixdowns, the sound reference and the engine start.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <new>
#include <optional>
#include <set>
#include <thread>

#include "core/StampError.h"
#include "core/io/FileTimes.h"
#include "core/io/LocalTime.h"
#include "session/sync/SyncCancelled.h"
#include "support/AddressSpaceLimit.h"
#include "support/ImpossibleWav.h"
#include "support/LtcGenerator.h"
#include "support/Process.h"
#include "QuickSession.h"

namespace kn {
namespace {

using test::QuickSession;
using test::TestWav;
using Path = std::filesystem::path;

// The reference is 36000 × 48000 = 1,728,000,000 samples, which is 10:00:00 at 48000 samples a
// second. The tests use it wherever a file has to qualify as recorder audio with timecode.
const TestWav kTimecoded = TestWav().withReference(36000ull * 48000).withTimecodeRate("25/1");

// Runs the sync and hands back the message of its StampError. A run that ends well yields a text
// no test expects, so the comparison fails readably. Other exception types are not handled here,
// and since a SessionSync runs once only, call this once per object.
std::string failureOf(SessionSync& sync)
{
    try {
        sync.run();
    } catch (const StampError& e) {
        return e.message();
    }
    return "(no StampError)";
}

// Two sessions reach the two input checks in turn: the first has nothing at all, the second has
// audio but cameras without clips. The audio check comes first, since the empty session fails
// both.
TEST(SyncRun, RefusesARunWithoutAudioOrClips)
{
    QuickSession nothing;
    EXPECT_EQ(failureOf(nothing.make()), "Add at least one master audio file");
    // No event of any kind may precede the refusal, so the check has to stay ahead of the first
    // report.
    EXPECT_TRUE(nothing.recorder.events.empty());

    QuickSession noClips;
    noClips.addAudio("Sound/T1.WAV", kTimecoded);
    noClips.addCamera("CamA", {});
    noClips.addCamera("CamB", {});
    SessionSync& sync = noClips.make();
    // This holds before run() is called, so the empty cameras are dropped while the object is
    // being set up.
    EXPECT_TRUE(sync.cameras.empty()); // cameras without clips take no part
    EXPECT_EQ(failureOf(sync), "Add at least one camera folder");
    EXPECT_TRUE(noClips.recorder.progress().empty());
}

// Three ways to be unreadable are mixed: a path with no file behind it, a file of no bytes, and
// text that merely starts with RIFF. With nothing left to use, the run ends in a StampError that
// names them in session order.
TEST(SyncRun, WithoutReadableAudioFailsAfterRemovingItsMixFolder)
{
    QuickSession q;
    q.addCamera("CamA", {"A001.mov"});
    // No file is ever written at this path; the entry exists only in the session's list.
    q.masters.push_back(test::sessionMaster(q.dir / "Sound/missing.WAV"));
    std::filesystem::create_directories(q.dir / "Sound");
    test::writeAll(q.dir / "Sound/empty.WAV", "");
    test::writeAll(q.dir / "Sound/notes.WAV", "RIFF but not really a WAV file at all");
    q.masters.push_back(test::sessionMaster(q.dir / "Sound/empty.WAV"));
    q.masters.push_back(test::sessionMaster(q.dir / "Sound/notes.WAV"));
    SessionSync& sync = q.make();
    EXPECT_EQ(failureOf(sync), "No readable audio: 3 files cannot be read (missing.WAV, empty.WAV, notes.WAV)");
    // Comparing the whole list, not just looking for the line, also proves that the file is
    // reported exactly once.
    EXPECT_EQ(q.recorder.linesStarting("missing.WAV"),
              std::vector<std::string>{"missing.WAV: cannot be read, left out"});
    EXPECT_TRUE(q.recorder.logged("empty.WAV: cannot be read, left out"));
    EXPECT_TRUE(q.recorder.logged("notes.WAV: cannot be read, left out"));
    // The state keeps the folder's path after the folder is gone. Without this assertion an empty
    // path would pass the existence test below without proving any removal.
    ASSERT_FALSE(sync.state().mixFolder.empty());
    // rfind with start position 0 can match only at the beginning, so this is a prefix test; the
    // rest of the name is left open.
    EXPECT_EQ(sync.state().mixFolder.filename().string().rfind("dlm-mix-", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(sync.state().mixFolder));
    EXPECT_TRUE(q.analysed.empty());
}

// One good file keeps the run going, so the four bad ones end up in the result with a reason each
// instead of ending the run.
TEST(SyncRun, FilesThatDoNotOpenAreLeftOutWithWhyAsWarnings)
{
    QuickSession q;
    q.addCamera("CamA", {"A001.mov"});
    q.addAudio("Sound/T1.WAV", kTimecoded);
    std::filesystem::create_directories(q.dir / "Sound");
    test::writeAll(q.dir / "Sound/T9.WAV", "Scene 4, take 2: boom only\n");
    test::writeImpossibleWav(q.dir / "Sound/NOCH.WAV", {.channels = 0});
    test::writeImpossibleWav(q.dir / "Sound/NOBITS.WAV", {.bitsPerSample = 0});
    test::writeImpossibleWav(q.dir / "Sound/NORATE.WAV", {.sampleRate = 0});
    for (const char* name : {"T9.WAV", "NOCH.WAV", "NOBITS.WAV", "NORATE.WAV"})
        q.masters.push_back(test::sessionMaster(q.dir / "Sound" / name));
    SessionSync& sync = q.make();
    // Called on the run's own thread only: the audio files are read there.
    std::vector<std::string> warnings;
    // With this handler in place the left-out lines arrive here and no longer in the recorder's
    // log, where the other tests look for them.
    sync.onWarning = [&](const std::string& line) { warnings.push_back(line); };
    const SessionResult result = sync.run();

    using Unreadable = SessionResult::UnreadableAudio;
    // T1.WAV is masters[0], so the bad files are entries 1 to 4. Zero channels and a zero sample
    // rate share one reason, while zero bits per sample has its own.
    EXPECT_EQ(result.unreadableAudio, (std::vector<Unreadable>{{q.masters[1].url, "it is not a WAV file"},
                                                               {q.masters[2].url, "missing audio format or data"},
                                                               {q.masters[3].url, "0-bit audio is not supported"},
                                                               {q.masters[4].url, "missing audio format or data"}}));
    // note() wraps the reason in a phrase for the user, whereas detail() returns the bare reason.
    EXPECT_EQ(result.unreadableAudio[0].note(), "cannot be read (it is not a WAV file)");
    EXPECT_EQ(result.unreadableAudio[2].detail(), "0-bit audio is not supported");
    // The warnings leave the reason out, which is found only in the result. Comparing the full
    // vector fixes their order and rules out a fifth.
    EXPECT_EQ(warnings, (std::vector<std::string>{"T9.WAV: cannot be read, left out", "NOCH.WAV: cannot be read, left out",
                                                  "NOBITS.WAV: cannot be read, left out",
                                                  "NORATE.WAV: cannot be read, left out"}));
    EXPECT_TRUE(q.recorder.linesStarting("T9.WAV").empty()) << "a warning, not an information line";
    // The good recorder file is the clock as it would be alone; nothing else is said of the others.
    ASSERT_EQ(sync.state().timecodeFiles.size(), 1u);
    EXPECT_EQ(sync.state().timecodeFiles[0]->url(), q.masters[0].url);
    EXPECT_TRUE(result.unplacedAudio.empty());
    EXPECT_TRUE(result.cutShortAudio.empty());
}

// The wording depends on the count: one file is named alone, two to five are counted and listed,
// and beyond five the list stops after the fifth name with an ellipsis while the count stays true,
// as with 7 files here.
TEST(SyncRun, NoReadableAudioNamesTheFilesThatCannotBeRead)
{
    struct Case {
        const char* what;
        int unreadable;    // text files named U1.WAV, U2.WAV, …
        // Such a file can be read but gives the run nothing to use, so the run still fails, and
        // the file must not appear among the unreadable names.
        bool silentFile;   // a readable file without timecode whose track is off
        const char* message;
    };
    const Case cases[] = {
        {"one", 1, false, "No readable audio: U1.WAV cannot be read"},
        {"two beside a file without a track", 2, true, "No readable audio: 2 files cannot be read (U1.WAV, U2.WAV)"},
        {"more than five", 7, false,
         "No readable audio: 7 files cannot be read (U1.WAV, U2.WAV, U3.WAV, U4.WAV, U5.WAV, \u2026)"},
        {"none unreadable", 0, true, "No readable audio"},
    };
    for (const Case& c : cases) {
        QuickSession q;
        q.addCamera("CamA", {"A001.mov"});
        std::filesystem::create_directories(q.dir / "Sound");
        // Counting from 1 makes the names match the messages, so a count of 7 writes U1.WAV to
        // U7.WAV. A count of 0 writes none and leaves the bare message.
        for (int i = 1; i <= c.unreadable; ++i) {
            const auto file = q.dir / "Sound" / ("U" + std::to_string(i) + ".WAV");
            test::writeAll(file, "not a recording");
            q.masters.push_back(test::sessionMaster(file));
        }
        // Nullopt leaves the master mark undecided and the final false takes the file off its
        // track.
        if (c.silentFile)
            q.addAudio("Sound/LAV.WAV", TestWav(), std::nullopt, false);
        EXPECT_EQ(failureOf(q.make()), c.message) << c.what;
    }
}

// Probing covers the first tenth of the bar, shared equally among the clips: one clip goes from 0
// straight to 0.1, ten clips move it by 0.01 each.
TEST(SyncRun, ReportsEachProbedClipThenItsProgress)
{
    QuickSession one;
    one.addAudio("Sound/T1.WAV", kTimecoded);
    one.addCamera("CamA", {"A001.mov"});
    one.make().run();
    // The report at 0 comes before any probe has finished, so the bar shows its step from the
    // start.
    EXPECT_EQ(one.recorder.progress().front(), (std::pair<std::string, double>{"Reading camera files", 0}));
    EXPECT_EQ(one.recorder.progress().at(1), (std::pair<std::string, double>{"Reading camera files", 0.1}));

    QuickSession ten;
    ten.addAudio("Sound/T1.WAV", kTimecoded);
    ten.addCamera("CamA", {"A1.mov", "A2.mov", "A3.mov", "A4.mov", "A5.mov"});
    ten.addCamera("CamB", {"B1.mov", "B2.mov", "B3.mov", "B4.mov", "B5.mov"});
    ten.make().run();
    // Probes run side by side, so their reports may interleave: each clip is
    // reported once and each finished probe moves the bar by one step.
    std::vector<double> fractions;
    // A multiset keeps repeats. Its size of 10 counts the reports and the size of the set made
    // from it counts different clips, so both being 10 means that no clip was reported twice or
    // missed.
    std::multiset<std::string> seen;
    for (const auto& event : ten.recorder.events) {
        // The recorder keeps clips, progress and log lines in one event list, so the kind has to
        // be tested before the text or fraction means anything. The opening report at 0 is skipped
        // because it belongs to no probe.
        if (event.kind == test::SyncRecorder::Event::Kind::clip)
            seen.insert(event.text);
        else if (event.kind == test::SyncRecorder::Event::Kind::progress && event.text == "Reading camera files"
                 && event.fraction > 0)
            fractions.push_back(event.fraction);
    }
    EXPECT_EQ(seen.size(), 10u);
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 10u);
    // Sorting removes the effect of the order in which the probes finished, so that entry k can be
    // compared with step k + 1.
    std::sort(fractions.begin(), fractions.end());
    ASSERT_EQ(fractions.size(), 10u);
    for (size_t k = 0; k < 10; ++k)
        EXPECT_NEAR(fractions[k], 0.01 * double(k + 1), 1e-12);
}

// Work is counted by listing and results are kept by file: the clip listed under two cameras is
// probed twice, yet leaves one entry in probeResults.
TEST(SyncRun, ProbesAClipListedTwiceTwiceAndKeepsOneResult)
{
    QuickSession q;
    q.addAudio("Sound/T1.WAV", kTimecoded);
    q.addCamera("CamA", {"A001.mov"});
    // The second camera points at the same folder and the same file, so both list one identical
    // path.
    q.cameras.push_back(test::sessionCamera("Copy", q.dir / "CamA", {q.dir / "CamA/A001.mov"}));
    SessionSync& sync = q.make();
    sync.run();
    EXPECT_EQ(sync.state().allClips.size(), 2u);
    EXPECT_EQ(sync.state().probesDone, 2u);
    EXPECT_EQ(sync.state().probeResults.size(), 1u);
    // Both probes report, in whichever order they finish.
    std::vector<double> fractions;
    for (const auto& [text, fraction] : q.recorder.progress()) {
        if (text == "Reading camera files" && fraction > 0)
            fractions.push_back(fraction);
    }
    std::sort(fractions.begin(), fractions.end());
    // Two listings split the tenth of the bar in half, giving 0.05 and then 0.1. If the steps were
    // counted by file, the bar would move only once.
    EXPECT_EQ(fractions, (std::vector<double>{0.05, 0.1}));
}

// Each case sets the clip rates in the fake probe rows and reads the outcome from the first log
// line, the optional line about mixed rates, and the state.
TEST(SyncRun, TimelineRateIsTheMostCommonClipRate)
{
    struct Case {
        const char* what;
        std::vector<std::optional<FrameRate>> rates;
        // The first so many clips of the case are given an LTC time; the others keep none.
        int ltcClips;
        const char* firstLine;
        const char* mixedLine; // "" when none
    };
    const std::optional<FrameRate> none, r25 = FrameRate{25, 1}, r50 = FrameRate{50, 1}, r2398 = FrameRate{24000, 1001};
    // In the mixed case the first clip is at 50 fps, so taking the first clip's rate would fail;
    // 25 wins by 10 to 2. The mixed line still lists 50 first, so it is not sorted by count.
    const Case cases[] = {
        {"no clip has a rate", {none, none}, 0, "2 camera clip(s) in 1 camera(s), timeline at 25 fps", ""},
        {"ten at 25, two at 50",
         {r50, r25, r25, r25, r25, r25, r50, r25, r25, r25, r25, r25},
         0,
         "12 camera clip(s) in 1 camera(s), timeline at 25 fps",
         "Mixed frame rates: 50 fps \u00d7 2, 25 fps \u00d7 10"},
        {"23.976", {r2398, r2398}, 0, "2 camera clip(s) in 1 camera(s), timeline at 23.976 fps", ""},
        {"three LTC clips",
         {r25, r25, r25, r25, r25, r25, r25, r25, r25, r25, r25, r25},
         3,
         "12 camera clip(s) in 1 camera(s), timeline at 25 fps; LTC timecode audio found on 3 clip(s)",
         ""},
    };
    for (const Case& c : cases) {
        QuickSession q;
        q.addAudio("Sound/T1.WAV", kTimecoded);
        std::vector<std::string> names;
        for (size_t i = 0; i < c.rates.size(); ++i)
            names.push_back("C" + std::to_string(i) + ".mov");
        q.addCamera("Cam", names);
        for (size_t i = 0; i < c.rates.size(); ++i) {
            // The row has to be filled in before run(), because the fake probe answers with it.
            ClipResult& row = q.row("Cam/" + names[i]);
            row.rate = c.rates[i];
            if (int(i) < c.ltcClips)
                row.ltcSeconds = 36000;
        }
        SessionSync& sync = q.make();
        sync.run();
        const auto lines = q.recorder.logLines();
        ASSERT_FALSE(lines.empty()) << c.what;
        EXPECT_EQ(lines.front(), c.firstLine) << c.what;
        const auto mixed = q.recorder.linesStarting("Mixed frame rates: ");
        // This tests the first character: an empty string means that no such line may be logged at
        // all.
        if (*c.mixedLine)
            EXPECT_EQ(mixed, std::vector<std::string>{c.mixedLine}) << c.what;
        else
            EXPECT_TRUE(mixed.empty()) << c.what;
        // The expected rate is taken from the last clip, so each case must end with a clip at the
        // winning rate. Where that clip has none, 25 fps is the fallback.
        EXPECT_EQ(sync.state().timelineRate, c.rates.back().value_or(FrameRate{25, 1})) << c.what;
    }
}

// Reduces paths to file names, so that lists can be compared without the session's folder. The
// order is kept, which lets the callers test it too.
std::vector<std::string> names(const std::vector<Path>& urls)
{
    std::vector<std::string> out;
    for (const auto& url : urls)
        out.push_back(url.filename().string());
    return out;
}

// The same for opened files, so that a list of files and a list of paths can be compared with
// equal literals.
std::vector<std::string> names(const std::vector<std::shared_ptr<const WAVFile>>& files)
{
    std::vector<std::string> out;
    for (const auto& file : files)
        out.push_back(file->name());
    return out;
}

// Two files are marked, one with timecode and one without. The one without decides: timecode is
// ignored throughout, and T1.WAV joins the other audio although it carries a mark as well.
TEST(SyncRun, AMarkedMasterWithoutTimecodeTurnsEverythingToWaveform)
{
    QuickSession q;
    q.addCamera("CamA", {"A001.mov"});
    q.addAudio("RecA/T1.WAV", kTimecoded, true);
    q.addAudio("Lav/LAV1.WAV", TestWav(), true);
    q.addAudio("Lav/LAV2.WAV", TestWav().withFrames(30000), false, false); // neither marked nor on a track
    SessionSync& sync = q.make();
    sync.run();
    const SyncState& s = sync.state();
    EXPECT_EQ(s.masterWithoutTimecode, q.masters[1].url);
    EXPECT_TRUE(s.timecodeFiles.empty());
    // LAV2.WAV is missing because it is neither marked nor on a track; T1.WAV is here because its
    // timecode no longer counts.
    EXPECT_EQ(names(s.otherAudio), (std::vector<std::string>{"T1.WAV", "LAV1.WAV"}));
    EXPECT_TRUE(s.clockFiles.empty());
    EXPECT_TRUE(q.recorder.logged("Master audio without timecode: LAV1.WAV. Everything is lined up to its sound by "
                                  "waveform; timecode on other audio is not used"));
    EXPECT_TRUE(q.recorder.linesStarting("Master audio (the clock): ").empty());
    // The marked file's recording is the sound reference.
    EXPECT_EQ(s.soundReference, 1u);
    EXPECT_TRUE(q.recorder.logged("Master audio (no timecode): LAV1.WAV is the sound reference"));
}

// An unreadable file must lose its mark's influence entirely. Each case puts a different readable
// file beside it and expects the choice that this file would lead to alone.
TEST(SyncRun, AMarkedMasterThatCannotBeReadIsLeftOutAndTheClockChosenWithoutIt)
{
    // A text file named T9.WAV, marked as master audio, first in the list,
    // beside one readable file.
    struct Case {
        const char* what;
        TestWav other;
        bool otherMarked;
        const char* otherName;
        bool soundIsTheClock;     // the marked readable file is master audio without timecode
        const char* clockLine;    // the line that names the clock or the sound reference
    };
    const Case cases[] = {
        {"beside an unmarked file with timecode", kTimecoded, false, "T001.WAV", false,
         "Master audio (the clock): T001.WAV. Everything else is lined up to it by waveform"},
        {"beside a marked file with timecode", kTimecoded, true, "T001.WAV", false,
         "Master audio (the clock): T001.WAV. Everything else is lined up to it by waveform"},
        {"beside a marked file without timecode", TestWav(), true, "LAV1.WAV", true,
         "Master audio (no timecode): LAV1.WAV is the sound reference"},
        {"beside an unmarked file without timecode", TestWav(), false, "LAV1.WAV", false,
         "No audio has timecode: LAV1.WAV is the sound reference"},
    };
    for (const Case& c : cases) {
        QuickSession q;
        q.addCamera("CamA", {"A001.mov"});
        const auto text = q.dir / "Sound" / "T9.WAV";
        std::filesystem::create_directories(text.parent_path());
        test::writeAll(text, "Scene 4, take 2: boom only\n");
        // The mark makes this the first candidate for the clock; nothing about its timecode can be
        // known, as it does not open.
        q.masters.push_back(test::sessionMaster(text, true));
        q.addAudio(std::string("Sound/") + c.otherName, c.other, c.otherMarked);
        SessionSync& sync = q.make();
        sync.run();
        const SyncState& s = sync.state();

        EXPECT_EQ(q.recorder.linesStarting("T9.WAV"), std::vector<std::string>{"T9.WAV: cannot be read, left out"})
            << c.what;
        ASSERT_EQ(s.unreadable.size(), 1u) << c.what;
        EXPECT_EQ(s.unreadable[0].url, q.masters[0].url) << c.what;
        EXPECT_TRUE(q.recorder.logged(c.clockLine)) << c.what;
        if (c.soundIsTheClock) {
            // The text file takes entry 0, so the readable file is masters[1] in every case.
            EXPECT_EQ(s.masterWithoutTimecode, q.masters[1].url) << c.what;
            EXPECT_TRUE(q.recorder.logged("Master audio without timecode: LAV1.WAV. Everything is lined up to its "
                                          "sound by waveform; timecode on other audio is not used"))
                << c.what;
        } else {
            // Nothing says the unreadable file is master audio without timecode.
            EXPECT_FALSE(s.masterWithoutTimecode) << c.what;
            EXPECT_TRUE(q.recorder.linesStarting("Master audio without timecode").empty()) << c.what;
        }
        // The TestWav's own time reference selects the expectations: a file with one becomes the
        // clock and leaves no sound reference, a file without one becomes other audio and the
        // reference.
        if (c.other.timeReference) {
            EXPECT_EQ(names(s.timecodeFiles), std::vector<std::string>{c.otherName}) << c.what;
            EXPECT_EQ(s.clockFiles, std::set<Path>{q.masters[1].url}) << c.what;
            EXPECT_TRUE(s.otherAudio.empty()) << c.what;
            EXPECT_FALSE(s.soundReference) << c.what;
        } else {
            EXPECT_TRUE(s.timecodeFiles.empty()) << c.what;
            EXPECT_EQ(names(s.otherAudio), std::vector<std::string>{c.otherName}) << c.what;
            // Index 0 counts recordings, not master files: the unreadable file makes no recording,
            // so LAV1.WAV is the first.
            EXPECT_EQ(s.soundReference, 0u) << c.what;
        }
    }
}

// RecA brings three files of one take and Lav a single file with timecode, so RecA wins although
// Lav comes first in the session.
TEST(SyncRun, TheClockIsTheRecorderTakeWithMostFilesWhenNoneIsMarked)
{
    QuickSession q;
    q.addCamera("CamA", {"A001.mov"});
    // Seven samples away from RecA's reference, so this file does carry timecode but starts at
    // another moment than the take.
    q.addAudio("Lav/LAV1.WAV", TestWav().withReference(36000ull * 48000 + 7));
    q.addAudio("RecA/T1_1.WAV", kTimecoded);
    q.addAudio("RecA/T1_2.WAV", kTimecoded, std::nullopt, false); // no track of its own, still a clock file
    q.addAudio("RecA/T1_3.WAV", kTimecoded);
    q.addAudio("Lav/LAV2.WAV", TestWav(), std::nullopt, false); // silently left out
    // Only the path is added and no file is written, so it must be reported and must not disturb
    // the choice of the clock.
    q.masters.push_back(test::sessionMaster(q.dir / "Lav/broken.WAV"));
    SessionSync& sync = q.make();
    sync.run();
    const SyncState& s = sync.state();
    // The opened files keep the session's order, while the list of paths on the next line puts the
    // clock files first.
    EXPECT_EQ(names(s.timecodeFiles), (std::vector<std::string>{"LAV1.WAV", "T1_1.WAV", "T1_2.WAV", "T1_3.WAV"}));
    EXPECT_EQ(names(s.timecodeURLs), (std::vector<std::string>{"T1_1.WAV", "T1_2.WAV", "T1_3.WAV", "LAV1.WAV"}));
    EXPECT_EQ(s.clockFiles, (std::set<Path>{q.masters[1].url, q.masters[2].url, q.masters[3].url}));
    EXPECT_TRUE(s.otherAudio.empty());
    EXPECT_EQ(q.recorder.linesStarting("Master audio (the clock): "),
              std::vector<std::string>{"Master audio (the clock): T1_1.WAV, T1_2.WAV, T1_3.WAV. Everything else is "
                                       "lined up to it by waveform"});
    EXPECT_EQ(q.recorder.linesStarting("broken.WAV"), std::vector<std::string>{"broken.WAV: cannot be read, left out"});
    // Being left out for want of a track is not a failure, unlike the unreadable file above, so no
    // line mentions it.
    EXPECT_TRUE(q.recorder.linesStarting("LAV2.WAV").empty());
    // The engine gets every timecode file, the clock first.
    EXPECT_EQ(s.engineMasters, s.timecodeURLs);
    EXPECT_FALSE(s.soundReference);
}

// A mark outweighs the number of files: the single T9.WAV becomes the clock over a take of two,
// even with its track off, and moves to the front of the engine's list.
TEST(SyncRun, MarkedTimecodeFilesAreTheClock)
{
    QuickSession q;
    q.addCamera("CamA", {"A001.mov"});
    q.addAudio("RecA/T1_1.WAV", kTimecoded);
    q.addAudio("RecA/T1_2.WAV", kTimecoded);
    q.addAudio("RecB/T9.WAV", TestWav().withReference(36000ull * 48000 + 99), true, false);
    SessionSync& sync = q.make();
    sync.run();
    EXPECT_EQ(sync.state().clockFiles, std::set<Path>{q.masters[2].url});
    EXPECT_EQ(names(sync.state().timecodeURLs), (std::vector<std::string>{"T9.WAV", "T1_1.WAV", "T1_2.WAV"}));
    EXPECT_TRUE(q.recorder.logged("Master audio (the clock): T9.WAV. Everything else is lined up to it by waveform"));
}

// Recordings without timecode are matched like clips. A mono file can be used as it is, while the
// eight channels are first mixed down to a mono file in the mix folder.
TEST(SyncRun, MatchesAMonoFileDirectlyAndMixesAnEightChannelFile)
{
    QuickSession q;
    q.addCamera("CamA", {"A001.mov"});
    q.addAudio("RecA/T1.WAV", kTimecoded);
    q.addAudio("Lav/LAV1.WAV", TestWav().withSample(test::whiteNoise(0.1, 2)));
    q.addAudio("Poly/TAKE.WAV", TestWav().withChannels(8).withSample(test::whiteNoise(0.1, 3)));
    SessionSync& sync = q.make();
    bool mixdownThere = false;
    // The mixdown has to be examined here, while the analysis stands in for the engine, because
    // the run removes the folder before it returns. Replacing the seam also replaces its
    // bookkeeping, so the clips are stored by hand.
    sync.seams.analyse = [&](Engine&, const std::vector<ClipResult>& clips) {
        // Mixdowns are numbered by recording from 1: TAKE.WAV is recording index 1, hence
        // recording-2.wav, although it is the only one written.
        const Path mixdown = sync.state().mixFolder / "recording-2.wav";
        auto file = WAVFile::open(mixdown);
        mixdownThere = file->channels() == 1 && file->isFloat() && file->frameCount() == 48000;
        q.analysed.push_back(clips);
        return clips;
    };
    sync.run();
    const SyncState& s = sync.state();
    EXPECT_TRUE(mixdownThere);
    ASSERT_EQ(s.recordingInputs.size(), 2u);
    EXPECT_EQ(s.recordingInputs[0], q.masters[1].url);
    EXPECT_EQ(s.recordingInputs[1], s.mixFolder / "recording-2.wav");
    const auto progress = q.recorder.progress();
    // Counting the matches, instead of searching for one, shows that the step is announced a
    // single time. Its count of 1 leaves out the mono file.
    const auto mixing = std::count_if(progress.begin(), progress.end(), [](const auto& p) {
        return p == std::pair<std::string, double>{"Mixing 1 audio file(s) for matching", 0.1};
    });
    EXPECT_EQ(mixing, 1);
    EXPECT_TRUE(q.recorder.logged("2 audio file(s) without timecode in 2 recording(s): LAV1.WAV, TAKE.WAV; placed "
                                  "by waveform"));
    // Both recordings are matched like clips, probed at the timeline rate.
    EXPECT_EQ(s.matchedRecordings, (std::vector<size_t>{0, 1}));
    // The first probe call reads the camera clips and the second the recordings. The second has to
    // come later, since it needs both the timeline rate and the finished mixdown.
    ASSERT_EQ(q.probes.size(), 2u);
    EXPECT_EQ(q.probes[1].first, s.recordingInputs);
    EXPECT_EQ(q.probes[1].second, (FrameRate{25, 1}));
    // The analysis gets the camera clips, then the recordings.
    ASSERT_EQ(q.analysed.size(), 1u);
    // The rows hold their paths as ids, so a lambda called on the spot gathers them for names().
    EXPECT_EQ(names([&] {
                  std::vector<Path> ids;
                  for (const auto& row : q.analysed[0])
                      ids.push_back(row.id);
                  return ids;
              }()),
              (std::vector<std::string>{"A001.mov", "LAV1.WAV", "recording-2.wav"}));
    EXPECT_FALSE(std::filesystem::exists(s.mixFolder));
}

// The two T1 files form one recording although the second is 480 frames longer than the first.
// T2_1.WAV becomes a recording of its own, so three files make two recordings.
TEST(SyncRun, TrackFilesOfOneTakeAreOneRecording)
{
    QuickSession q;
    q.addCamera("CamA", {"A001.mov"});
    q.addAudio("RecA/T1.WAV", kTimecoded);
    q.addAudio("Day 2/T1_1.WAV", TestWav().withSample(test::whiteNoise(0.1, 4)));
    q.addAudio("Day 2/T1_2.WAV", TestWav().withFrames(48480).withSample(test::whiteNoise(0.1, 5)));
    q.addAudio("Day 2/T2_1.WAV", TestWav().withFrames(48481));
    SessionSync& sync = q.make();
    sync.run();
    EXPECT_EQ(sync.state().recordings.size(), 2u);
    EXPECT_TRUE(q.recorder.logged("3 audio file(s) without timecode in 2 recording(s): Day 2 (2 files), T2_1.WAV; "
                                  "placed by waveform"));
    const auto progress = q.recorder.progress();
    // The 2 counts the source files that are mixed, not the mixdowns: both T1 files go into one,
    // and the lone T2_1.WAV is matched directly.
    EXPECT_NE(std::find(progress.begin(), progress.end(),
                        std::pair<std::string, double>{"Mixing 2 audio file(s) for matching", 0.1}),
              progress.end());
}

// With no timecode anywhere, one recording has to stand in for the clock. The longest is chosen,
// and a tie goes to the earlier one.
TEST(SyncRun, WithoutTimecodeTheLongestRecordingIsTheSoundReference)
{
    QuickSession q;
    q.addCamera("CamA", {"A001.mov"});
    q.addAudio("Lav/LAV1.WAV", TestWav().withFrames(48000));
    q.addAudio("Lav2/LAV2.WAV", TestWav().withFrames(96000));
    q.addAudio("Lav3/LAV3.WAV", TestWav().withFrames(96000)); // as long: the first stays
    SessionSync& sync = q.make();
    sync.run();
    const SyncState& s = sync.state();
    EXPECT_EQ(s.soundReference, 1u);
    // The chosen recording is given to the engine as its master, and being the reference it is not
    // matched itself, so the matched list skips index 1.
    EXPECT_EQ(s.engineMasters, std::vector<Path>{q.masters[1].url});
    EXPECT_EQ(s.matchedRecordings, (std::vector<size_t>{0, 2}));
    EXPECT_TRUE(q.recorder.logged("No audio has timecode: LAV2.WAV is the sound reference"));
    // The reference starts at its file's creation time of day.
    const double day = LocalTime::timeOfDay(*FileTimes::creation(q.masters[1].url));
    // The fraction of a second is cut off, not rounded, and the frames are always 00. A file made
    // 34200.7 seconds into the day gives 34200, which is 9 hours, 570 % 60 = 30 minutes and 0
    // seconds: 09:30:00:00.
    const int whole = int(day);
    char expected[32];
    std::snprintf(expected, sizeof expected, "%02d:%02d:%02d:00", whole / 3600, whole / 60 % 60, whole % 60);
    EXPECT_EQ(s.engineSettings.source, TimecodeSource::manual(expected));
    // The manual start goes only into the settings made for the engine; those of the session must
    // stay as the owner set them.
    EXPECT_EQ(sync.settings.source, TimecodeSource::automatic());
    // The engine's master timeline warns that nothing has timecode; the warning is logged.
    EXPECT_EQ(q.recorder.linesStarting("No embedded timecode in the master WAV files"),
              std::vector<std::string>{"No embedded timecode in the master WAV files \u2014 Unless LTC audio is "
                                       "found, cameras are aligned to a start timecode you set (or the earliest "
                                       "creation time)."});
}

// The marked recording has 48000 frames against 96000 and 144000 beside it, so length would choose
// LAV3.WAV. The mark on one file covers its whole recording, T1_2.WAV included.
TEST(SyncRun, AMarkedMasterWithoutTimecodeIsTheSoundReferenceEvenWhenShorter)
{
    QuickSession q;
    q.addCamera("CamA", {"A001.mov"});
    q.addAudio("Lav/LAV1.WAV", TestWav().withFrames(96000));
    q.addAudio("Take/T1_1.WAV", TestWav().withFrames(48000), true);
    q.addAudio("Take/T1_2.WAV", TestWav().withFrames(48000));
    q.addAudio("Lav3/LAV3.WAV", TestWav().withFrames(144000));
    SessionSync& sync = q.make();
    sync.run();
    EXPECT_EQ(sync.state().soundReference, 1u);
    // A recording of several files goes by the name of its folder, where a single file goes by its
    // own.
    EXPECT_TRUE(q.recorder.logged("Master audio (no timecode): the recording in Take is the sound reference"));
    // Two files cannot serve as one master, so the engine gets their mixdown, numbered 2 for
    // recording index 1.
    EXPECT_EQ(sync.state().engineMasters, std::vector<Path>{sync.state().mixFolder / "recording-2.wav"});
}

TEST(SyncRun, InfoIssuesOfTheMasterAudioAreNotLogged)
{
    QuickSession q;
    q.addCamera("CamA", {"A001.mov"});
    q.addAudio("RecA/T1.WAV", TestWav().withReference(48000)); // no iXML rate: an info issue
    SessionSync& sync = q.make();
    sync.run();
    // An assertion, because the next line reads through the engine pointer.
    ASSERT_TRUE(sync.engine());
    // The issue has to exist in the timeline; otherwise its absence from the log would show
    // nothing about the filter.
    EXPECT_FALSE(sync.engine()->timeline.issues.empty());
    EXPECT_TRUE(q.recorder.linesStarting("Timecode frame rate not stated").empty());
}

// A three-channel file forces a mixdown, and the temporary folder is made unusable, so the writer
// has to fail. Its error must reach the caller and the analysis must not start.
TEST(SyncRun, AMixdownThatCannotBeWrittenEndsTheRunWithTheWritersError)
{
    QuickSession q;
    q.addCamera("CamA", {"A001.mov"});
    q.addAudio("RecA/T1.WAV", kTimecoded);
    q.addAudio("Poly/TAKE.WAV", TestWav().withChannels(3));
    SessionSync& sync = q.make();
    // A temporary folder in which nothing can be made.
    const char* before = std::getenv("TMPDIR");
    // The text is copied because setenv may invalidate what getenv returned. Afterwards the old
    // pointer serves only to tell whether the variable was set.
    const std::string saved = before ? before : "";
    // Set after the session has made its own folders, so that only the run meets the unusable
    // path. Until it is restored, nothing may leave the test early, or later tests in the process
    // would inherit it.
    setenv("TMPDIR", "/proc/self", 1);
    bool failed = false;
    try {
        sync.run();
    } catch (const SyncCancelled&) {
        ADD_FAILURE() << "cancelled";
    } catch (const std::exception& e) {
        // T1.WAV has timecode and forms no recording, so TAKE.WAV is the first, and the error has
        // to name its mixdown.
        failed = std::string(e.what()).find("recording-1.wav") != std::string::npos;
    }
    // A variable that was not set is removed again, since an empty value would not be the same as
    // none.
    if (before)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_TRUE(failed);
    EXPECT_TRUE(q.analysed.empty());
    EXPECT_FALSE(std::filesystem::exists(sync.state().mixFolder));
}

TEST(SyncRun, PassesTheEngineCallbacksOn)
{
    QuickSession q;
    q.addCamera("CamA", {"A001.mov"});
    q.addAudio("RecA/T1.WAV", kTimecoded);
    SessionSync& sync = q.make();
    sync.seams.analyse = [&](Engine& engine, const std::vector<ClipResult>& clips) {
        // The engine must already be published when the analysis starts, and must be the same
        // object, or a cancel could not reach it.
        EXPECT_EQ(sync.engine().get(), &engine);
        engine.onProgress("Matching camera clips", 0.5);
        engine.onLog("from the engine");
        // The clips arrive as const, so a copy is altered; its note tells this report from the
        // earlier one made by the probe.
        ClipResult row = clips.front();
        row.note = "seen";
        engine.onClip(row);
        return clips;
    };
    sync.run();
    EXPECT_TRUE(q.recorder.logged("from the engine"));
    const auto progress = q.recorder.progress();
    EXPECT_NE(std::find(progress.begin(), progress.end(), std::pair<std::string, double>{"Matching camera clips", 0.5}),
              progress.end());
    // The recorder appends, so the engine's report, being later than the probe's, is the last
    // entry.
    EXPECT_EQ(q.recorder.clips.back().note, "seen");
}

// The cancel falls in the gap where an engine exists but the owner cannot see it. It can only set
// the run's own flag, which the publication then has to carry over to the engine.
TEST(SyncRun, ACancelBetweenTheEnginesCreationAndItsPublicationReachesIt)
{
    QuickSession q;
    q.addCamera("CamA", {"A001.mov"});
    q.addAudio("RecA/T1.WAV", kTimecoded);
    q.addAudio("Poly/TAKE.WAV", TestWav().withChannels(3));
    SessionSync& sync = q.make();
    std::shared_ptr<Engine> made;
    sync.seams.makeEngine = [&](const StampSettings& settings) {
        made = Engine::init(settings);
        // The owner cancels now: it sees no engine yet.
        std::thread([&] { sync.cancel(); }).join();
        EXPECT_FALSE(sync.engine());
        return made;
    };
    bool engineCancelled = false;
    sync.seams.analyse = [&](Engine& engine, const std::vector<ClipResult>& clips) {
        // The flag is read inside the analysis, where a real engine would look at it; after the
        // run it would say less about when it was set.
        engineCancelled = engine.cancelled.load();
        return clips;
    };
    EXPECT_THROW(sync.run(), SyncCancelled);
    EXPECT_TRUE(engineCancelled);
    EXPECT_FALSE(std::filesystem::exists(sync.state().mixFolder));
}

TEST(SyncRun, ACancelDuringThePublicationWaitsForItAndReachesTheEngine)
{
    // The owner presses Cancel while the engine is being published, between
    // storing it and copying the run's flag into it: the Cancel must wait for
    // the publication to end (whatever the order of its steps), then reach the
    // engine. Unguarded, it would land in between: with the flag copied first
    // the engine would miss it.
    QuickSession q;
    q.addCamera("CamA", {"A001.mov"});
    q.addAudio("RecA/T1.WAV", kTimecoded);
    SessionSync& sync = q.make();
    std::thread owner;
    std::promise<void> returned;
    // Shared, because both the publication and the analysis wait on it, and a plain future hands
    // over its result only once.
    const std::shared_future<void> cancelReturned = returned.get_future().share();
    bool returnedDuringPublication = false;
    sync.seams.whilePublishing = [&] {
        owner = std::thread([&] {
            sync.cancel();
            // Fulfilled only after cancel() has returned, so a ready future means that the whole
            // call is through, not merely begun.
            returned.set_value();
        });
        // Time enough for an unguarded Cancel to run to its end; a guarded
        // one cannot, however long this waits.
        returnedDuringPublication = cancelReturned.wait_for(std::chrono::milliseconds(200)) == std::future_status::ready;
    };
    bool engineCancelled = false;
    sync.seams.analyse = [&](Engine& engine, const std::vector<ClipResult>& clips) {
        // The analysis starts once the Cancel is through (bounded, so that a
        // Cancel that never returns fails here instead of hanging).
        EXPECT_EQ(cancelReturned.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        engineCancelled = engine.cancelled.load();
        return clips;
    };
    EXPECT_THROW(sync.run(), SyncCancelled);
    // The thread has to be joined before it goes out of scope, as destroying a joinable
    // std::thread ends the process.
    owner.join();
    EXPECT_FALSE(returnedDuringPublication);
    EXPECT_TRUE(engineCancelled);
    // The engine stays reachable through the object after the run has thrown.
    EXPECT_TRUE(sync.engine()->cancelled.load());
}

// The simple order: the engine is already visible, so cancel() can set its flag directly. The flag
// is seen false before and true after, which ties the change to this call.
TEST(SyncRun, ACancelDuringTheAnalysisReachesThePublishedEngine)
{
    QuickSession q;
    q.addCamera("CamA", {"A001.mov"});
    q.addAudio("RecA/T1.WAV", kTimecoded);
    SessionSync& sync = q.make();
    bool engineCancelled = false;
    sync.seams.analyse = [&](Engine& engine, const std::vector<ClipResult>& clips) {
        EXPECT_FALSE(engine.cancelled.load());
        std::thread([&] { sync.cancel(); }).join();
        engineCancelled = engine.cancelled.load();
        return clips;
    };
    // Written out instead of using EXPECT_THROW, so that the text of the exception can be compared
    // as well.
    try {
        sync.run();
        ADD_FAILURE() << "not cancelled";
    } catch (const SyncCancelled& e) {
        EXPECT_STREQ(e.what(), "Cancelled");
    }
    EXPECT_TRUE(engineCancelled);
    EXPECT_FALSE(std::filesystem::exists(sync.state().mixFolder));
}

TEST(SyncRun, AnUnexpectedFailureStillRemovesTheMixFolder)
{
    QuickSession q;
    q.addCamera("CamA", {"A001.mov"});
    q.addAudio("RecA/T1.WAV", kTimecoded);
    SessionSync& sync = q.make();
    bool folderThere = false;
    // The return type is spelled out because a body that only throws would be deduced as void,
    // which does not fit a seam that returns clips.
    sync.seams.analyse = [&](Engine&, const std::vector<ClipResult>&) -> std::vector<ClipResult> {
        folderThere = std::filesystem::is_directory(sync.state().mixFolder);
        throw std::runtime_error("out of memory");
    };
    // A foreign exception keeps its type on the way out, and the folder is removed all the same.
    EXPECT_THROW(sync.run(), std::runtime_error);
    EXPECT_TRUE(folderThere);
    EXPECT_FALSE(std::filesystem::exists(sync.state().mixFolder));
    // The second call is refused with a logic_error, even though the first one ended in a failure.
    EXPECT_THROW(sync.run(), std::logic_error); // one run per object
}

TEST(SyncRun, ACancelWhileARecordingIsMixedEndsTheRunThere)
{
    QuickSession q;
    q.addCamera("CamA", {"A001.mov"});
    q.addAudio("RecA/T1.WAV", kTimecoded);
    q.addAudio("Poly/TAKE.WAV", TestWav().withChannels(8).withSample(test::whiteNoise(0.1, 3)));
    SessionSync& sync = q.make();
    // The user cancels as the mixing begins.
    const auto recordProgress = sync.onProgress;
    sync.onProgress = [&sync, recordProgress](const std::string& step, double fraction) {
        recordProgress(step, fraction);
        // The cancel comes from inside the run's own callback, so the run must not hold anything
        // that cancel() waits for while it reports progress.
        if (step.rfind("Mixing", 0) == 0)
            sync.cancel();
    };
    EXPECT_THROW(sync.run(), SyncCancelled);
    // Nothing after the mixdown ran: no probe of the recordings, no analysis.
    EXPECT_EQ(q.probes.size(), 1u);
    EXPECT_TRUE(q.analysed.empty());
    // The inputs are filled in only once the mixing has succeeded, so a cancelled run leaves none
    // behind.
    EXPECT_TRUE(sync.state().recordingInputs.empty());
    ASSERT_FALSE(sync.state().mixFolder.empty());
    EXPECT_FALSE(std::filesystem::exists(sync.state().mixFolder));
}

// A process past the system's limit of mappings opens no further file,
// though every file is fine. The run stops, saying why with the session's
// count of audio files, wherever it meets the limit: while it reads the audio
// files, when its engine opens them again (every file is mapped twice), or
// where an allocation fails. No file is named unreadable.
TEST(SyncRun, RunningOutOfRoomStopsTheRunWithoutNamingAnyFileUnreadable)
{
    enum class Where { reading, engine, allocation };
    struct Case {
        const char* what;
        Where where;
    };
    const Case cases[] = {
        {"reading the audio files", Where::reading},
        {"the engine opening them again", Where::engine},
        {"an allocation", Where::allocation},
    };
    // The big file needs sixteen times the room the process is left.
    static constexpr uint64_t kRoom = 4ull << 30;
    for (const Case& c : cases) {
        // Adds the case's name to each failure reported from here to the end of the pass.
        SCOPED_TRACE(c.what);
        QuickSession q;
        q.addCamera("CamA", {"A001.mov"});
        q.addAudio("Sound/T1.WAV", kTimecoded);
        q.addAudio("Sound/T2.WAV", TestWav().withReference(36001ull * 48000).withTimecodeRate("25/1"));
        const Path big = q.addAudio("Sound/T3.WAV", TestWav().withReference(36002ull * 48000)).url;
        // The allocation case throws by itself and needs no limit, so its file stays small.
        if (c.where != Where::allocation)
            test::extendWavWithHole(big, 16 * kRoom);
        q.addAudio("Sound/T4.WAV", TestWav().withReference(36003ull * 48000));
        SessionSync& sync = q.make();
        std::vector<std::string> warnings;
        sync.onWarning = [&](const std::string& line) { warnings.push_back(line); };
        // Held in an optional so that a seam can start the limit in the middle of a run and the
        // test can end it before its assertions.
        std::optional<test::AddressSpaceLimit> limit;
        switch (c.where) {
        case Where::reading:
            // The init-capture copies the original probe before the assignment replaces it. The
            // limit starts once the camera clips are probed, so the audio files, read next, are
            // the first to meet it.
            sync.seams.probeClips = [&limit, probe = sync.seams.probeClips](auto&&... args) {
                probe(args...);
                limit.emplace(kRoom);
            };
            break;
        case Where::engine:
            // By now the audio files have been read without a limit, so only the engine's opening
            // of them can fail.
            sync.seams.makeEngine = [&limit, make = sync.seams.makeEngine](const StampSettings& settings) {
                limit.emplace(kRoom);
                return make(settings);
            };
            break;
        case Where::allocation:
            sync.seams.analyse = [](Engine&, const std::vector<ClipResult>&) -> std::vector<ClipResult> {
                // An allocation failure must come out as the same StampError, since failureOf
                // would let a bad_alloc through.
                throw std::bad_alloc();
            };
            break;
        }
        const std::string failure = failureOf(sync);
        // Lifted before the assertions, so that they and the remaining cases have their full room
        // again.
        limit.reset();

        // The count is that of the session, all of T1 to T4, however many had been opened when the
        // limit was met.
        EXPECT_EQ(failure, "The system could not open so many recordings at once (this session has 4 audio files)");
        EXPECT_TRUE(sync.state().unreadable.empty());
        // The streamed part is evaluated only when the expectation fails, so front() is never
        // called on an empty list.
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        // Three wordings are ruled out, because a file could be blamed by the run's own reading or
        // by a message passed on from the engine.
        for (const std::string& line : q.recorder.logLines()) {
            EXPECT_EQ(line.find("cannot be read"), std::string::npos) << line;
            EXPECT_EQ(line.find("Can't read"), std::string::npos) << line;
            EXPECT_EQ(line.find("Too many master files"), std::string::npos) << line;
        }
        EXPECT_FALSE(std::filesystem::exists(sync.state().mixFolder));
    }
}

} // namespace
} // namespace kn
