// The engine end to end on a generated shoot: probing, matching with its
// callbacks, the camera-clock check, reruns on a kept engine, cancellation
// and stamping.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <unistd.h>

#include "core/StampError.h"
#include "core/io/ProcessorCount.h"
#include "core/matching/Engine.h"
#include "core/stamp/TimecodeWriter.h"
#include "core/text/Format.h"
#include "support/MovieFixtures.h"
#include "support/ProbedClips.h"
#include "support/Process.h"
#include "support/ShootGenerator.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"

namespace kn {
namespace {

using test::Shoot;
using test::sharedShoot;
using Status = ClipResult::Status;

// Everything an engine reports, gathered from whatever thread it comes on.
struct Recorder {
    std::mutex mutex;
    std::vector<std::string> log;
    std::vector<std::pair<std::string, double>> progress;
    std::vector<ClipResult> clips;
    std::map<std::string, double> clipProgress;
    std::function<void(const std::string&, double)> onPhase; // extra hook, called outside the lock
    std::function<void(const std::string&)> onLine;           // the same for log lines

    void attach(Engine& engine)
    {
        engine.onLog = [this](const std::string& line) {
            {
                std::lock_guard lock(mutex);
                log.push_back(line);
            }
            if (onLine)
                onLine(line);
        };
        engine.onProgress = [this](const std::string& phase, double f) {
            {
                std::lock_guard lock(mutex);
                progress.emplace_back(phase, f);
            }
            if (onPhase)
                onPhase(phase, f);
        };
        engine.onClip = [this](const ClipResult& row) {
            std::lock_guard lock(mutex);
            clips.push_back(row);
        };
        engine.onClipProgress = [this](const std::filesystem::path& url, double f) {
            std::lock_guard lock(mutex);
            clipProgress[url.filename().string()] = f;
        };
    }
    // Phases in order of arrival, each once per stretch.
    std::vector<std::string> phases() const
    {
        std::vector<std::string> out;
        for (const auto& [phase, _] : progress)
            if (out.empty() || out.back() != phase)
                out.push_back(phase);
        return out;
    }
    bool logged(const std::string& prefix) const
    {
        return std::any_of(log.begin(), log.end(), [&](const auto& l) { return l.rfind(prefix, 0) == 0; });
    }
};

std::vector<ClipResult> probeAll(const Shoot& shoot)
{
    return test::probeInOrder(shoot.clips, activeProcessorCount());
}

std::shared_ptr<Engine> makeEngine(const Shoot& shoot)
{
    auto engine = Engine::init(StampSettings{});
    engine->loadMasters({shoot.master}, FrameRate{25, 1});
    return engine;
}

const ClipResult& row(const std::vector<ClipResult>& rows, const std::string& name)
{
    for (const auto& r : rows)
        if (r.id.filename() == name)
            return r;
    throw std::runtime_error("no row " + name);
}

// One analysis of the shared shoot, then a second run on the same engine.
struct Analysis {
    std::shared_ptr<Engine> engine;
    std::vector<ClipResult> probed, results, rerun;
    Recorder first, second;
};

const Analysis& analysis()
{
    static Analysis* a = [] {
        auto* out = new Analysis;
        const Shoot& shoot = sharedShoot();
        out->probed = probeAll(shoot);
        out->engine = makeEngine(shoot);
        out->first.attach(*out->engine);
        out->results = out->engine->run(out->probed);
        out->second.attach(*out->engine);
        out->rerun = out->engine->run(out->probed);
        return out;
    }();
    return *a;
}

TEST(EngineProbe, TurnsCameraFilesIntoRows)
{
    const Shoot& shoot = sharedShoot();
    const auto& rows = analysis().probed;

    const ClipResult& a = row(rows, "A001.mp4");
    EXPECT_EQ(a.status, Status::waiting);
    EXPECT_EQ(a.camera, "CamA");
    EXPECT_EQ(a.rate, (FrameRate{25, 1}));
    EXPECT_EQ(a.existingTC, "07:00:29:00");
    EXPECT_NEAR(*a.clockSeconds, 25229, 1e-9);
    EXPECT_NEAR(a.duration, 30, 0.05);
    EXPECT_TRUE(a.hasAudio);
    EXPECT_FALSE(a.hasUndo);

    const ClipResult& silent = row(rows, "C001.mp4");
    EXPECT_EQ(silent.status, Status::failed);
    EXPECT_EQ(silent.note, "No audio track to match");
    EXPECT_FALSE(silent.hasAudio);

    // The camera's LTC channel is read and told apart from its sound.
    const ClipResult& ltc = row(rows, "B002.mov");
    EXPECT_EQ(ltc.ltcNote, "LTC on track 1 ch 2");
    ASSERT_TRUE(ltc.ltcSeconds);
    EXPECT_NEAR(*ltc.ltcSeconds, *shoot.clip("B002.mov").trueLabel, 0.5 / 25);
    EXPECT_FALSE(row(rows, "B001.mov").existingTC);

    // A sound recording takes the rate it is probed at; a missing file fails.
    std::vector<ClipResult> extra;
    std::mutex mutex;
    Engine::probeClips({shoot.master, shoot.folder / "missing.mp4"}, FrameRate{25, 1},
                       [&](const ClipResult& r) {
                           std::lock_guard lock(mutex);
                           extra.push_back(r);
                       },
                       1);
    ASSERT_EQ(extra.size(), 2u);
    const ClipResult& wav = row(extra, shoot.master.filename().string());
    EXPECT_EQ(wav.rate, (FrameRate{25, 1}));
    EXPECT_EQ(wav.status, Status::waiting);
    const ClipResult& missing = row(extra, "missing.mp4");
    EXPECT_EQ(missing.status, Status::failed);
    EXPECT_FALSE(missing.note.empty());
}

TEST(EngineRun, PlacesEveryClipWhereTheShootPutIt)
{
    const Shoot& shoot = sharedShoot();
    const Analysis& a = analysis();
    ASSERT_EQ(a.results.size(), shoot.clips.size());
    for (size_t i = 0; i < shoot.clips.size(); ++i)
        EXPECT_EQ(a.results[i].id, shoot.clips[i].path) << "rows come back in input order";

    for (const char* name : {"A001.mp4", "A002.mp4", "B001.mov", "B002.mov"}) {
        SCOPED_TRACE(name);
        const ClipResult& r = row(a.results, name);
        EXPECT_EQ(r.status, Status::matched) << r.note;
        ASSERT_TRUE(r.proposed);
        EXPECT_EQ(*r.proposed, *shoot.clip(name).trueStart)
            << r.proposed->description() << " vs " << shoot.clip(name).trueStart->description();
        EXPECT_GE(r.confidence, 0.85);
        EXPECT_TRUE(r.selected);
        EXPECT_EQ(r.master, "SC12_T1");
        EXPECT_EQ(r.masterSegment, a.engine->timeline.segments.front()->id);
        EXPECT_EQ(r.tcSource, "LTC track");
        EXPECT_NEAR(*r.offsetInMaster, shoot.clip(name).masterOffset, 0.002);
        EXPECT_EQ(r.progress, 1.0);
    }
    // Two windows that agree on clips of 16 s and more.
    EXPECT_EQ(row(a.results, "A001.mp4").agreeing, 2);
    EXPECT_GE(row(a.results, "A001.mp4").confidence, 0.9);

    const ClipResult& silent = row(a.results, "C001.mp4");
    EXPECT_EQ(silent, row(a.probed, "C001.mp4")) << "failed rows pass through untouched";

    const ClipResult& stranger = row(a.results, "C002.mp4");
    EXPECT_TRUE(stranger.status == Status::low || stranger.status == Status::noMatch) << stranger.note;
    EXPECT_FALSE(stranger.selected);

    // Only the camera's clock finds the clip whose windows were drowned out.
    const ClipResult& weak = row(a.results, "A003.mov");
    EXPECT_EQ(weak.status, Status::matched) << weak.note;
    ASSERT_TRUE(weak.proposed);
    EXPECT_EQ(*weak.proposed, *shoot.clip("A003.mov").trueStart) << weak.proposed->description();
    EXPECT_NE(weak.note.find("Found where the camera clock points (its offset learned from 2 other clips)"),
              std::string::npos)
        << weak.note;
    EXPECT_EQ(weak.psr, 0);
}

TEST(EngineRun, ReportsLogProgressAndRows)
{
    const Analysis& a = analysis();
    const Recorder& r = a.first;
    ASSERT_GE(r.log.size(), 5u);
    EXPECT_EQ(r.log[0], "Reading 1 master take(s) in 1 continuous segment(s), 3 min 00 s of audio, using " +
                            std::to_string(a.engine->cores) + " cores");
    EXPECT_EQ(r.log[1], "SC12_T1: matching on Boom + Lav 1, LTC on its own track");
    EXPECT_TRUE(r.log[2].rfind("Master audio ready in ", 0) == 0) << r.log[2];
    EXPECT_TRUE(r.log[3].rfind("Indexed 3 spectral blocks in ", 0) == 0) << r.log[3];
    EXPECT_EQ(r.log[4], "Camera clock check placed 1 more clip");
    EXPECT_TRUE(r.log.back().rfind("Matched 6 clip(s) in ", 0) == 0) << r.log.back();

    EXPECT_EQ(r.phases(), (std::vector<std::string>{"Reading master audio", "Indexing master audio",
                                                    "Matching camera clips",
                                                    "Checking weak clips against camera clocks", "Done"}));
    for (const auto& [phase, f] : r.progress) {
        double lo = 0, hi = 1;
        if (phase == "Reading master audio")
            hi = 0.25;
        else if (phase == "Indexing master audio")
            lo = 0.25, hi = 0.35;
        else if (phase == "Matching camera clips")
            lo = 0.35;
        EXPECT_GE(f, lo) << phase;
        EXPECT_LE(f, hi + 1e-12) << phase;
    }
    EXPECT_EQ(r.progress.back(), (std::pair<std::string, double>{"Done", 1.0}));

    // Every clip matched is reported when it starts and when it ends; the
    // clock-placed clip once more.
    auto calls = [&](const std::string& name) {
        std::vector<Status> s;
        for (const auto& c : r.clips)
            if (c.id.filename() == name)
                s.push_back(c.status);
        return s;
    };
    EXPECT_EQ(calls("A001.mp4"), (std::vector<Status>{Status::analyzing, Status::matched}));
    EXPECT_TRUE(calls("C001.mp4").empty());
    auto weak = calls("A003.mov");
    ASSERT_EQ(weak.size(), 3u);
    EXPECT_EQ(weak.back(), Status::matched);
    EXPECT_EQ(r.clipProgress.at("A001.mp4"), 1.0);
}

// A recorder names a few dozen channels; a header that claims more is named in
// a line of bounded length that says how many more it matches on, and only
// those it really reads: an owner that keeps to a file's first channels hears
// them counted so.
TEST(EngineRun, ATakeOfManyChannelsIsNamedInALineOfBoundedLength)
{
    struct Case {
        int channels;
        std::optional<int64_t> channelsPerFile;
        int named;
        std::string more;
    };
    const Case cases[] = {
        {32, std::nullopt, 32, ""},
        {33, std::nullopt, 32, " + 1 more"},
        {40, std::nullopt, 32, " + 8 more"},
        {40, 33, 32, " + 1 more"},
        {40, 20, 20, ""},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels");
        test::WavDescription wav;
        wav.channels = c.channels;
        wav.sampleRate = 8000;
        wav.bitsPerSample = 16;
        wav.frames = 8000;
        wav.sample = test::whiteNoise(0.3);
        test::IxmlInfo ixml;
        for (int channel = 1; channel <= wav.channels; ++channel)
            ixml.trackNames.push_back("Mic " + std::to_string(channel));
        wav.ixml = ixml;
        const std::filesystem::path master = dir.path() / ("WIDE" + std::to_string(c.channels) + ".WAV");
        test::writeWav(master, wav);

        Engine engine(StampSettings{});
        engine.loadMasters({master}, FrameRate{25, 1}, c.channelsPerFile);
        Recorder recorder;
        recorder.attach(engine);
        engine.run({});
        const std::string start = master.stem().string() + ": matching on ";
        std::vector<std::string> lines;
        for (const std::string& l : recorder.log)
            if (l.rfind(start, 0) == 0)
                lines.push_back(l);
        std::string named = start + "Mic 1";
        for (int channel = 2; channel <= c.named; ++channel)
            named += " + Mic " + std::to_string(channel);
        EXPECT_EQ(lines, std::vector<std::string>{named + c.more});
    }
}

TEST(EngineRun, KeptEngineRerunsWithoutReadingOrIndexing)
{
    const Analysis& a = analysis();
    const Recorder& r = a.second;
    ASSERT_FALSE(r.log.empty());
    EXPECT_EQ(r.log.front(), "Re-using the master audio already loaded");
    EXPECT_FALSE(r.logged("Reading "));
    EXPECT_FALSE(r.logged("Indexed "));
    auto phases = r.phases();
    EXPECT_EQ(std::count(phases.begin(), phases.end(), "Reading master audio"), 0);
    EXPECT_EQ(std::count(phases.begin(), phases.end(), "Indexing master audio"), 0);
    ASSERT_EQ(a.rerun.size(), a.results.size());
    for (size_t i = 0; i < a.rerun.size(); ++i) {
        EXPECT_EQ(a.rerun[i].status, a.results[i].status) << a.rerun[i].id;
        EXPECT_EQ(a.rerun[i].proposed, a.results[i].proposed) << a.rerun[i].id;
    }
    // The LTC findings of the one reading.
    const auto& issues = a.engine->timeline.issues;
    EXPECT_EQ(std::count_if(issues.begin(), issues.end(),
                            [](const Issue& i) { return i.title == "LTC track found in SC12_T1"; }),
              1);
}

TEST(EngineRun, CancelDuringMatchingLeavesUnfinishedClipsWaiting)
{
    const Shoot& shoot = sharedShoot();
    const Analysis& a = analysis();
    auto engine = makeEngine(shoot);
    Recorder r;
    Engine* e = engine.get();
    r.onPhase = [e](const std::string& phase, double) {
        if (phase == "Matching camera clips")
            e->cancelled = true;
    };
    r.attach(*engine);
    auto out = engine->run(a.probed);

    ASSERT_EQ(out.size(), a.probed.size());
    EXPECT_EQ(r.progress.back(), (std::pair<std::string, double>{"Done", 1.0}));
    auto phases = r.phases();
    EXPECT_EQ(std::count(phases.begin(), phases.end(), "Checking weak clips against camera clocks"), 0);
    // The last line says how far it got: the clips with a verdict, of the six it was given.
    int withVerdict = 0;
    for (size_t i = 0; i < out.size(); ++i)
        withVerdict += a.probed[i].status != Status::failed && out[i].status != Status::waiting;
    EXPECT_LT(withVerdict, 6);
    EXPECT_TRUE(r.log.back().rfind("Matching cancelled after ", 0) == 0) << r.log.back();
    EXPECT_TRUE(r.log.back().ends_with(" s: " + std::to_string(withVerdict) + " of 6 clip(s) analysed")) << r.log.back();
    for (size_t i = 0; i < out.size(); ++i) {
        SCOPED_TRACE(out[i].id);
        if (a.probed[i].status == Status::failed) {
            EXPECT_EQ(out[i], a.probed[i]);
            continue;
        }
        // Cut short: no verdict from part of the master.
        if (out[i].status == Status::waiting) {
            EXPECT_FALSE(out[i].selected);
            EXPECT_FALSE(out[i].proposed);
        } else {
            EXPECT_NE(out[i].status, Status::analyzing);
        }
    }
    EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](const auto& c) { return c.status == Status::waiting; }));
}

// Cancel pressed once the master audio has been read (a Cancel during the
// reading stops it: EngineCancelTest).
TEST(EngineRun, CancelAfterReadingReturnsTheClipsAndReadsOnlyOnce)
{
    const Shoot& shoot = sharedShoot();
    const Analysis& a = analysis();
    auto engine = makeEngine(shoot);
    Recorder r;
    Engine* e = engine.get();
    r.onLine = [e](const std::string& line) {
        if (line.starts_with("Master audio ready in "))
            e->cancelled = true;
    };
    r.attach(*engine);
    auto out = engine->run(a.probed);
    EXPECT_EQ(out, a.probed);
    EXPECT_FALSE(engine->index);
    auto phases = r.phases();
    EXPECT_EQ(phases, std::vector<std::string>{"Reading master audio"});
    EXPECT_TRUE(r.logged("Master audio ready in "));

    // The next analysis indexes what was read; the master's findings stay single.
    auto countLtcIssues = [&] {
        const auto& issues = engine->timeline.issues;
        return std::count_if(issues.begin(), issues.end(),
                             [](const Issue& i) { return i.title == "LTC track found in SC12_T1"; });
    };
    EXPECT_EQ(countLtcIssues(), 1);
    Recorder again;
    again.attach(*engine);
    engine->cancelled = false;
    auto second = engine->run({row(a.probed, "A001.mp4")});
    EXPECT_EQ(countLtcIssues(), 1);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].proposed, shoot.clip("A001.mp4").trueStart);
    EXPECT_TRUE(again.logged("Indexed 3 spectral blocks"));
}

// A run cancelled after reading, then the masters loaded again on the same
// engine: the next run reads the new timeline's audio instead of indexing the
// empty segments of the reload (which would leave every clip "No match").
TEST(EngineRun, MastersLoadedAgainAreReadAgain)
{
    const Shoot& shoot = sharedShoot();
    const Analysis& a = analysis();
    auto engine = makeEngine(shoot);
    Engine* e = engine.get();
    Recorder first;
    first.onLine = [e](const std::string& line) {
        if (line.starts_with("Master audio ready in "))
            e->cancelled = true;
    };
    first.attach(*engine);
    EXPECT_EQ(engine->run(a.probed), a.probed);
    ASSERT_FALSE(engine->index);

    engine->loadMasters({shoot.master}, FrameRate{25, 1});
    engine->cancelled = false;
    Recorder again;
    again.attach(*engine);
    auto out = engine->run({row(a.probed, "A001.mp4")});
    EXPECT_TRUE(again.logged("Reading 1 master take(s)"));
    EXPECT_FALSE(again.logged("Re-using the master audio already loaded"));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].status, Status::matched) << out[0].note;
    EXPECT_EQ(out[0].proposed, shoot.clip("A001.mp4").trueStart);
}

// Only a reading of the master audio that ran to its end spares the next run
// from reading: a run cancelled after a reading that failed (the master was
// shortened on the card meanwhile) leaves the next run to read again, where
// one cancelled after a whole reading goes on with what it read.
TEST(EngineRun, AFailedReadingOfTheMastersIsNotKept)
{
    test::TempDir dir;
    test::WavDescription d;
    d.channels = 2;
    d.frames = 48000 * 20;
    d.sample = test::whiteNoise(0.3);
    test::BextInfo bext;
    bext.timeReference = 48000ull * 36000; // 10:00:00:00
    d.bext = bext;
    test::IxmlInfo ixml;
    ixml.timecodeRate = "25/1";
    d.ixml = ixml;
    writeWav(dir / "whole.wav", d);
    writeWav(dir / "cut.wav", d);

    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "shortened" : "whole");
        const std::filesystem::path master = dir / (cut ? "cut.wav" : "whole.wav");
        auto engine = Engine::init(StampSettings{});
        engine->loadMasters({master}, FrameRate{25, 1});
        ASSERT_EQ(engine->timeline.segments.size(), 1u);
        if (cut) {
            ASSERT_EQ(::truncate(master.c_str(), static_cast<off_t>(std::filesystem::file_size(master) / 3)), 0);
        }

        // Cancelled once the reading has ended, whole or failed.
        Engine* e = engine.get();
        Recorder first;
        first.onLine = [e](const std::string& line) {
            if (line.starts_with("Master audio ready in "))
                e->cancelled = true;
        };
        first.attach(*engine);
        EXPECT_TRUE(engine->run({}).empty());
        EXPECT_TRUE(first.logged("Reading 1 master take(s)"));
        ASSERT_FALSE(engine->index);
        // A reading that failed says so, as a line and as an issue of the masters.
        EXPECT_EQ(first.logged("Master audio could not be read: cut.wav was shortened"), cut);
        const auto failed = std::count_if(engine->timeline.issues.begin(), engine->timeline.issues.end(),
                                          [](const Issue& i) { return i.title == "Can't read the master audio"; });
        EXPECT_EQ(failed, cut ? 1 : 0);

        engine->cancelled = false;
        Recorder again;
        again.attach(*engine);
        engine->run({});
        EXPECT_EQ(again.logged("Reading 1 master take(s)"), cut);
        EXPECT_EQ(again.logged("Re-using the master audio already loaded"), !cut);
    }
}

// An engine that kept the index of the shared analysis.
std::shared_ptr<Engine> keptEngine()
{
    const Analysis& a = analysis();
    auto engine = makeEngine(sharedShoot());
    engine->timeline = a.engine->timeline;
    engine->index = a.engine->index;
    return engine;
}

// A clip matched before and analysed again ends "Error" or "No match" without
// any of its earlier placement: the table and the report would otherwise
// show "Error, 100 %" with the old master, offset and timecode.
TEST(EngineRun, ClipAnalysedAgainForgetsItsEarlierPlacement)
{
    const Analysis& a = analysis();
    const ClipResult& matched = row(a.results, "A001.mp4");
    ASSERT_EQ(matched.status, Status::matched);
    ASSERT_TRUE(matched.proposed && matched.offsetInMaster && matched.matchedLabel);

    test::TempDir dir;
    ClipResult gone = matched;
    gone.id = dir / "gone.mp4"; // the card was taken out
    ClipResult tooShort = matched;
    tooShort.id = test::makeClip(dir / "short.mp4", test::ClipSpec().withSeconds(1.5));

    auto engine = keptEngine();
    auto out = engine->run({gone, tooShort});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].status, Status::failed) << out[0].note;
    EXPECT_EQ(out[1].status, Status::noMatch) << out[1].note;
    EXPECT_EQ(out[1].note, "Not enough audio to match");
    for (const ClipResult& r : out) {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(r.confidence, 0);
        EXPECT_FALSE(r.proposed);
        EXPECT_TRUE(r.master.empty());
        EXPECT_FALSE(r.offsetInMaster);
        EXPECT_FALSE(r.driftPPM);
        EXPECT_EQ(r.agreeing, 0);
        EXPECT_EQ(r.windows, 0);
        EXPECT_EQ(r.psr, 0);
        EXPECT_TRUE(r.tcSource.empty());
        EXPECT_FALSE(r.matchedLabel);
        EXPECT_FALSE(r.selected);
        EXPECT_NE(r.note, matched.note);
    }
    // Facts of the file itself stay.
    EXPECT_EQ(out[0].clockSeconds, matched.clockSeconds);
    EXPECT_EQ(out[0].camera, matched.camera);
}

// A clip placed by an earlier run and cut short by a cancel in this one goes
// back to Waiting without any of its earlier placement, in the returned rows
// and in what the owner is told: a half-read clip has no verdict to show.
TEST(EngineRun, PlacedClipCancelledWhileMatchedAgainWaitsWithoutItsPlacement)
{
    const Analysis& a = analysis();
    const ClipResult& matched = row(a.results, "A001.mp4");
    ASSERT_EQ(matched.status, Status::matched);
    ASSERT_TRUE(matched.proposed && matched.offsetInMaster && matched.matchedLabel && matched.masterSegment);
    ASSERT_GT(matched.confidence, 0);

    auto engine = keptEngine();
    Recorder r;
    r.attach(*engine);
    Engine* e = engine.get();
    // Cancelled once the first of its windows has been searched.
    engine->onClipProgress = [e](const std::filesystem::path&, double f) {
        if (f > 0 && f < 1)
            e->cancelled = true;
    };
    auto out = engine->run({matched});
    ASSERT_TRUE(engine->cancelled);
    ASSERT_EQ(out.size(), 1u);
    // Told first that it is being analysed, then that it waits.
    ASSERT_EQ(r.clips.size(), 2u);
    EXPECT_EQ(r.clips[0].status, Status::analyzing);
    EXPECT_EQ(out[0], r.clips[1]);
    for (const ClipResult& c : r.clips) {
        EXPECT_EQ(c.confidence, 0);
        EXPECT_FALSE(c.proposed);
        EXPECT_TRUE(c.master.empty());
        EXPECT_FALSE(c.masterSegment);
        EXPECT_FALSE(c.offsetInMaster);
        EXPECT_FALSE(c.driftPPM);
        EXPECT_EQ(c.agreeing, 0);
        EXPECT_EQ(c.windows, 0);
        EXPECT_EQ(c.psr, 0);
        EXPECT_TRUE(c.tcSource.empty());
        EXPECT_TRUE(c.note.empty());
        EXPECT_FALSE(c.matchedLabel);
        EXPECT_FALSE(c.selected);
        // Facts of the file itself stay.
        EXPECT_EQ(c.clockSeconds, matched.clockSeconds);
        EXPECT_EQ(c.camera, matched.camera);
        EXPECT_EQ(c.rate, matched.rate);
    }
    EXPECT_EQ(out[0].status, Status::waiting);
    EXPECT_EQ(out[0].progress, 0);
}

// An owner that sets only some callbacks gets its clips matched all the same.
TEST(EngineRun, EmptyCallbacksAreLeftOut)
{
    const Shoot& shoot = sharedShoot();
    const Analysis& a = analysis();
    auto engine = keptEngine();
    engine->onClip = nullptr;
    engine->onClipProgress = nullptr;
    engine->onLog = nullptr;
    engine->onProgress = nullptr;
    std::vector<ClipResult> out;
    ASSERT_NO_THROW(out = engine->run({row(a.probed, "A001.mp4"), row(a.probed, "A003.mov")}));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].status, Status::matched) << out[0].note;
    EXPECT_EQ(out[0].proposed, shoot.clip("A001.mp4").trueStart);
    EXPECT_NE(out[1].status, Status::failed) << out[1].note;
}

TEST(EngineRun, AllFailedClipsStartNoChild)
{
    const Analysis& a = analysis();
    Recorder r;
    auto engine = makeEngine(sharedShoot());
    engine->index = a.engine->index; // a kept index, as the stamp workflow reuses it
    r.attach(*engine);
    std::vector<ClipResult> failed = {row(a.probed, "C001.mp4")};
    auto out = engine->run(failed);
    EXPECT_EQ(out, failed);
    EXPECT_TRUE(r.clips.empty());
    EXPECT_TRUE(r.log.back().rfind("Matched 0 clip(s) in ", 0) == 0) << r.log.back();
    auto phases = r.phases();
    EXPECT_EQ(phases, (std::vector<std::string>{"Checking weak clips against camera clocks", "Done"}));
}

// The journal lives in the per-user data folder; the tests keep theirs apart,
// and the tests after them go on with the program's own.
class EngineStamp : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* given = std::getenv("XDG_DATA_HOME"))
            programFolder = given;
        ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
    }
    void TearDown() override
    {
        if (programFolder)
            ::setenv("XDG_DATA_HOME", programFolder->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    test::TempDir dir;
    std::optional<std::string> programFolder;
};

TEST_F(EngineStamp, WritesTheProposalsAndReadsThemBack)
{
    const Analysis& a = analysis();
    std::vector<ClipResult> ready;
    for (const auto& r : a.results)
        if (r.status == Status::matched && r.proposed && r.selected) {
            ClipResult copy = r;
            copy.id = dir.path() / r.id.parent_path().filename() / r.id.filename();
            std::filesystem::create_directories(copy.id.parent_path());
            std::filesystem::copy_file(r.id, copy.id);
            ready.push_back(copy);
        }
    ASSERT_GE(ready.size(), 4u);
    ClipResult unproposed = ready[0];
    unproposed.proposed.reset();
    ready.push_back(unproposed);

    std::mutex mutex;
    std::vector<std::pair<ClipResult, std::string>> stamped;
    Engine::stampClips(ready,
                       [&](const ClipResult& r, const std::string& line) {
                           std::lock_guard lock(mutex);
                           stamped.emplace_back(r, line);
                       },
                       1);
    ASSERT_EQ(stamped.size(), ready.size() - 1) << "a clip without a proposal is skipped";
    for (const auto& [r, line] : stamped) {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(r.status, Status::stamped) << line;
        EXPECT_EQ(r.verified, true);
        EXPECT_TRUE(r.hasUndo);
        EXPECT_EQ(r.existingTC, r.proposed->description());
        EXPECT_EQ(line.rfind(r.id.filename().string() + ": ", 0), 0u) << line;
        EXPECT_NE(line.find(", Start TC " + r.proposed->description() + " (verified)"), std::string::npos) << line;
        std::string tc = test::runOrFail({"ffprobe", "-v", "error", "-show_entries", "stream_tags=timecode", "-of",
                                          "csv=p=0", r.id.string()});
        EXPECT_NE(tc.find(r.proposed->description()), std::string::npos) << tc;
    }

    // Probing again finds the undo record.
    std::vector<ClipResult> again;
    Engine::probeClips({ready[0].id}, std::nullopt,
                       [&](const ClipResult& r) {
                           std::lock_guard lock(mutex);
                           again.push_back(r);
                       },
                       4);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(again[0].hasUndo);
    EXPECT_EQ(again[0].existingTC, ready[0].proposed->description());
}

TEST_F(EngineStamp, AStampThatFailsAfterItsJournalEntryKeepsTheUndoRecord)
{
    const Analysis& a = analysis();
    ClipResult clip = row(a.results, "B001.mov");
    ASSERT_TRUE(clip.proposed);
    clip.id = dir.path() / "B001.mov";
    std::filesystem::copy_file(row(a.results, "B001.mov").id, clip.id);
    ASSERT_FALSE(clip.hasUndo);

    // The disk goes away between saving the undo record and writing the file.
    TimecodeWriter::setWriteHookForTesting([](int) { throw StampError("The disk was disconnected"); });
    std::vector<std::pair<ClipResult, std::string>> out;
    Engine::stampClip(clip, [&](const ClipResult& r, const std::string& line) { out.emplace_back(r, line); });
    TimecodeWriter::setWriteHookForTesting(nullptr);

    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].first.status, Status::failed);
    EXPECT_EQ(out[0].first.note, "Stamp failed: The disk was disconnected");
    EXPECT_EQ(out[0].second, "B001.mov: stamp failed — The disk was disconnected");
    EXPECT_TRUE(out[0].first.hasUndo) << "Restore Originals must be able to bring the file back";
    EXPECT_EQ(TimecodeWriter::loadJournal().count(clip.id.string()), 1u);

    // Without a saved record a failure leaves no undo flag.
    ClipResult missing = clip;
    missing.id = dir.path() / "gone.mov";
    out.clear();
    Engine::stampClip(missing, [&](const ClipResult& r, const std::string& line) { out.emplace_back(r, line); });
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].first.status, Status::failed);
    EXPECT_FALSE(out[0].first.hasUndo);
}

} // namespace
} // namespace kn
