// The analysis with the real engine on a small generated shoot.

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include <QScopeGuard>
#include <QSignalSpy>

#include "ModelHarness.h"
#include "ProbeGate.h"
#include "core/matching/Engine.h"
#include "support/Gate.h"
#include "support/MovieFixtures.h"
#include "support/Process.h"
#include "support/WavWriter.h"

namespace kn {
namespace {

namespace fs = std::filesystem;
using test::countLines;
using test::countLinesStartingWith;
using test::ModelHarness;
using test::ProbeGate;
using test::rowNamed;
using Phase = AppModel::Phase;
using Status = ClipResult::Status;
using Severity = Issue::Severity;
using namespace std::chrono_literals;

// The shoot's master and clips, added from its folder and probed.
void addShoot(AppModel& m)
{
    m.add({test::smallShoot().shoot.folder}, false);
    ASSERT_TRUE(test::waitUntilSettled(m, 1));
    ASSERT_EQ(m.masterURLs().size(), 1u);
    ASSERT_EQ(m.clips().size(), 5u);
}

bool waitForAnalysis(AppModel& m, std::chrono::milliseconds timeout = 120s)
{
    return test::waitUntil([&] { return m.phase() == Phase::analyzed; }, timeout);
}

// The closing line of a cancelled run, checked against the rows: "Analysis
// cancelled after 1.2 s: 2 of 4 clips analysed, 2 ready, 0 need attention",
// a warning, and no "Analysis finished" line. Gives the number analysed.
size_t expectCancelledLine(const AppModel& m, size_t withSound)
{
    EXPECT_EQ(countLinesStartingWith(m, QStringLiteral("Analysis finished in ")), 0u);
    EXPECT_EQ(countLinesStartingWith(m, QStringLiteral("Analysis cancelled after ")), 1u);
    const auto line = std::find_if(m.log().begin(), m.log().end(), [](const LogLine& l) {
        return l.text.startsWith(QStringLiteral("Analysis cancelled after "));
    });
    if (line == m.log().end())
        return 0;
    EXPECT_EQ(line->level, Severity::warning);
    size_t analysed = 0;
    int64_t ready = 0;
    int64_t attention = 0;
    for (const ClipResult& c : m.clips()) {
        analysed += c.status != Status::waiting && c.note != "No audio track to match";
        ready += c.status == Status::matched;
        attention += c.needsAttention();
    }
    EXPECT_TRUE(line->text.endsWith(QStringLiteral(" s: %1 of %2 clips analysed, %3 ready, %4 need attention")
                                        .arg(analysed)
                                        .arg(withSound)
                                        .arg(ready)
                                        .arg(attention)))
        << line->text.toStdString();
    return analysed;
}

size_t lineIndex(const AppModel& m, const QString& prefix)
{
    const auto texts = test::logTexts(m);
    const auto it = std::find_if(texts.begin(), texts.end(), [&](const QString& t) { return t.startsWith(prefix); });
    return static_cast<size_t>(it - texts.begin());
}

TEST(Analysis, MatchesTheShootAndReportsWhatNeedsAttention)
{
    const test::SmallShoot& small = test::smallShoot();
    ModelHarness h;
    AppModel& m = h.model();
    addShoot(m);

    // Progress reaches the model at most every 50 ms (plus the final step),
    // with an estimate only between 5 % and 100 %.
    std::vector<std::chrono::steady_clock::time_point> updates;
    bool etaOutOfRange = false;
    QObject::connect(&m, &AppModel::progressChanged, &m, [&] { updates.push_back(std::chrono::steady_clock::now()); });
    QObject::connect(&m, &AppModel::etaChanged, &m, [&] {
        if (m.eta() && !(m.progress() > 0.04 && m.progress() < 1 && *m.eta() >= 0))
            etaOutOfRange = true;
    });

    m.analyze();
    EXPECT_EQ(m.phase(), Phase::analyzing);
    EXPECT_TRUE(m.isBusy());
    EXPECT_EQ(m.progress(), 0);
    EXPECT_FALSE(m.eta());
    EXPECT_FALSE(m.stale());
    EXPECT_EQ(m.log().back().text, QStringLiteral("Analysis started (dry: nothing is written)"));
    EXPECT_EQ(m.engineKey(), AppModel::makeEngineKey(m.masterURLs(), m.settings()));
    for (const ClipResult& row : m.clips())
        if (row.id != small.silent) {
            EXPECT_EQ(row.status, Status::waiting);
        }
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitForAnalysis(m));
    const double runSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    for (const test::ShootClip& clip : small.shoot.clips) {
        SCOPED_TRACE(clip.name);
        const ClipResult* row = rowNamed(m, clip.name);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->status, Status::matched) << row->note;
        ASSERT_TRUE(row->proposed);
        EXPECT_EQ(*row->proposed, *clip.trueStart) << row->proposed->description();
        EXPECT_TRUE(row->selected);
        EXPECT_EQ(row->progress, 1.0);
    }
    const ClipResult* silent = rowNamed(m, "X001.mp4");
    const ClipResult* stranger = rowNamed(m, "X002.mp4");
    EXPECT_EQ(silent->status, Status::failed);
    EXPECT_TRUE(stranger->status == Status::low || stranger->status == Status::noMatch) << stranger->note;
    EXPECT_EQ(m.readyClips(), 3);
    EXPECT_EQ(m.clipsNeedingAttention().size(), 2u);
    EXPECT_TRUE(m.hasResults());

    EXPECT_EQ(m.progress(), 1.0);
    EXPECT_FALSE(m.eta());
    EXPECT_EQ(m.phaseName(), QStringLiteral("Done"));
    EXPECT_GT(m.elapsed(), 0);
    EXPECT_FALSE(etaOutOfRange);
    ASSERT_GE(updates.size(), 2u);
    EXPECT_LE(updates.size(), static_cast<size_t>(runSeconds / 0.05) + 3) << "progress is throttled";

    // The summary after the analysis names the channels it matched on and the LTC it read.
    ASSERT_EQ(m.segments().size(), 1u);
    EXPECT_EQ(m.segments()[0].channels, QStringLiteral("Boom + Lav 1"));
    EXPECT_EQ(m.segments()[0].ltcTrack, QStringLiteral("LTC"));
    EXPECT_TRUE(m.segments()[0].ltcUsed);
    EXPECT_EQ(m.segments()[0].rate, QStringLiteral("25 fps"));
    EXPECT_FALSE(m.masterIssues().empty());

    // The summary line, then one warning per clip needing attention, in row order.
    auto finished = std::find_if(m.log().begin(), m.log().end(),
                                 [](const LogLine& l) { return l.text.startsWith(QStringLiteral("Analysis finished in ")); });
    ASSERT_NE(finished, m.log().end());
    EXPECT_TRUE(finished->text.endsWith(QStringLiteral(" s: 3 ready, 2 need attention"))) << finished->text.toStdString();
    EXPECT_EQ(finished->level, Severity::warning);
    ASSERT_GE(std::distance(finished, m.log().end()), 3);
    EXPECT_EQ((finished + 1)->text, QStringLiteral("X001.mp4: Error — No audio track to match"));
    EXPECT_EQ((finished + 2)->text, QStringLiteral("X002.mp4: ") + QString::fromUtf8(ClipResult::rawValue(stranger->status))
                                        + QStringLiteral(" — ") + QString::fromStdString(stranger->note));
    EXPECT_EQ((finished + 2)->level, Severity::warning);
    EXPECT_EQ(countLinesStartingWith(m, QStringLiteral("Reading 1 master take(s)")), 1u) << "the engine's own lines";
}

TEST(Analysis, KeepsTheEngineWhileItsKeyHolds)
{
    StampSettings s;
    EXPECT_EQ(AppModel::makeEngineKey({"/rec/a.wav", "/rec/b.wav"}, s), "/rec/a.wav|/rec/b.wavauto30.0true");
    s.channelMode = ChannelMode::track(2);
    s.windowSeconds = 45.5;
    s.useLTC = false;
    EXPECT_EQ(AppModel::makeEngineKey({"/rec/a.wav"}, s), "/rec/a.wavtrack(2)45.5false");

    ModelHarness h;
    AppModel& m = h.model();
    addShoot(m);
    m.analyze();
    ASSERT_TRUE(waitForAnalysis(m));
    const auto first = m.engine();
    ASSERT_TRUE(first);

    // Only the threshold changed: the same engine, with the new threshold.
    StampSettings stricter = m.settings();
    stricter.threshold = 0.7;
    m.setSettings(stricter);
    EXPECT_TRUE(m.stale());
    const size_t before = m.log().size();
    m.analyze();
    EXPECT_FALSE(m.stale());
    EXPECT_EQ(m.engine(), first);
    EXPECT_EQ(m.engine()->settings.threshold, 0.7);
    ASSERT_TRUE(waitForAnalysis(m));
    EXPECT_EQ(countLines(m, QStringLiteral("Re-using the master audio already loaded")), 1u);
    EXPECT_EQ(m.log()[before + 1].text, QStringLiteral("Re-using the master audio already loaded"));

    // Adding a clip keeps the engine; the next run reuses its master index.
    m.add({test::smallShoot().shoot.clips[0].path.parent_path()}, false); // nothing new
    EXPECT_EQ(m.phase(), Phase::analyzed);
    test::TempDir extra;
    const fs::path copy = test::copyClips(extra.path(), {test::smallShoot().shoot.clips[0].path})[0];
    m.add({copy}, false);
    EXPECT_EQ(m.phase(), Phase::idle);
    EXPECT_EQ(m.engine(), first);
    EXPECT_FALSE(rowNamed(m, test::smallShoot().shoot.clips[1].name)->proposed) << "earlier proposals are gone";
    EXPECT_EQ(rowNamed(m, test::smallShoot().shoot.clips[1].name)->status, Status::waiting);
    ASSERT_TRUE(test::waitUntilSettled(m, 2));

    // A new window length makes a new engine, which reads the master again.
    StampSettings longer = m.settings();
    longer.windowSeconds = 45;
    m.setSettings(longer);
    m.analyze();
    EXPECT_NE(m.engine(), first);
    ASSERT_TRUE(waitForAnalysis(m));
    EXPECT_EQ(countLines(m, QStringLiteral("Re-using the master audio already loaded")), 1u);
    EXPECT_EQ(countLinesStartingWith(m, QStringLiteral("Reading 1 master take(s)")), 2u);

    // New master audio drops the engine once its summary arrives.
    test::WavDescription d;
    d.frames = 48000;
    d.sample = test::whiteNoise(0.1);
    test::writeWav(extra / "second.wav", d);
    m.add({extra / "second.wav"}, true);
    EXPECT_TRUE(m.engine());
    ASSERT_TRUE(test::waitUntilSettled(m));
    EXPECT_FALSE(m.engine());
    EXPECT_TRUE(m.engineKey().empty());
}

TEST(Analysis, EstimatesTheTimeLeftFromTheProgress)
{
    ModelHarness h;
    AppModel& m = h.model();
    test::TempDir dir;
    test::WavDescription d;
    d.frames = 48000;
    test::writeWav(dir / "m.wav", d);
    m.add({dir / "m.wav", test::makeClip(dir / "x.mp4", test::ClipSpec().withSeconds(1).withAudio(""))}, false);
    ASSERT_TRUE(test::waitUntilSettled(m, 1));

    const auto t0 = AppModel::Clock::now();
    auto now = t0;
    m.desktop().now = [&] { return now; };
    m.analyze();
    ASSERT_EQ(m.phase(), Phase::analyzing);
    now = t0 + 10s;
    struct Case {
        double progress;
        std::optional<double> eta;
    };
    for (const Case& c : {Case{0.04, std::nullopt}, Case{0.05, 190.0}, Case{0.5, 10.0}, Case{1.0, std::nullopt},
                          Case{0.0, std::nullopt}}) {
        SCOPED_TRACE(c.progress);
        m.updateProgress(QStringLiteral("Matching camera clips"), c.progress);
        EXPECT_EQ(m.progress(), c.progress);
        EXPECT_DOUBLE_EQ(m.elapsed(), 10.0);
        ASSERT_EQ(m.eta().has_value(), c.eta.has_value());
        if (c.eta) {
            EXPECT_NEAR(*m.eta(), *c.eta, 1e-9);
        }
    }
    ASSERT_TRUE(waitForAnalysis(m));
    // A late update changes nothing.
    const QString name = m.phaseName();
    m.updateProgress(QStringLiteral("Matching camera clips"), 0.3);
    EXPECT_EQ(m.progress(), 1.0);
    EXPECT_EQ(m.phaseName(), name);
    EXPECT_FALSE(m.eta());
}

TEST(Analysis, RefusesToStartWithoutFilesOrWhileBusy)
{
    test::TempDir dir;
    test::WavDescription d;
    d.frames = 4800;
    test::writeWav(dir / "m.wav", d);
    ModelHarness h;
    AppModel& m = h.model();
    m.add({test::makeClip(dir / "x.mp4", test::ClipSpec().withSeconds(1).withAudio(""))}, false);
    ASSERT_TRUE(test::waitUntilSettled(m, 1));
    const size_t lines = m.log().size();
    m.analyze(); // no master audio
    m.add({dir / "m.wav"}, true);
    ASSERT_EQ(m.phase(), Phase::scanning);
    m.analyze(); // headers still being read
    EXPECT_EQ(m.phase(), Phase::scanning);
    EXPECT_EQ(countLines(m, QStringLiteral("Analysis started (dry: nothing is written)")), 0u);
    EXPECT_FALSE(m.engine());
    ASSERT_TRUE(test::waitUntilSettled(m));
    EXPECT_GT(m.log().size(), lines);
}

TEST(Analysis, CancelStopsTheEngineAndTheRunFinishesWithWhatItHas)
{
    ModelHarness h;
    AppModel& m = h.model();
    addShoot(m);
    m.analyze();
    m.cancel();
    EXPECT_TRUE(m.engine()->cancelled);
    EXPECT_EQ(m.log().back().text, QStringLiteral("Cancelled"));
    EXPECT_EQ(m.log().back().level, Severity::warning);
    EXPECT_EQ(m.phase(), Phase::analyzing) << "Cancel leaves the phase to the run's end";
    ASSERT_TRUE(waitForAnalysis(m));
    EXPECT_LT(m.readyClips(), 3) << "the engine stopped before matching everything";
    // The closing line says the run was cancelled and how far it got: of the
    // four clips with sound, none (it stopped before matching).
    EXPECT_EQ(expectCancelledLine(m, 4), 0u);
}

// Cancelled while it matches: the clips it finished keep their verdicts, the
// others wait, and the log counts both truthfully.
TEST(Analysis, CancelledWhileMatchingSaysHowManyClipsItAnalysed)
{
    ModelHarness h;
    AppModel& m = h.model();
    addShoot(m);
    // The engine starts the clips in row order. Every clip but the first is
    // held as it starts until Cancel has been pressed, as soon as the first
    // has its verdict: however fast the machine, no other can have one.
    const auto first = std::find_if(m.clips().begin(), m.clips().end(),
                                    [](const ClipResult& c) { return c.status != Status::failed; });
    ASSERT_NE(first, m.clips().end());
    ASSERT_NE(first->id, test::smallShoot().stranger) << "the first clip the engine starts is matched";
    const auto gate = std::make_shared<test::Gate>();
    const auto releaseGate = qScopeGuard([gate] { gate->open(); });
    m.setClipVerdictHookForTesting([gate, firstId = first->id](const ClipResult& clip) {
        if (clip.status == Status::analyzing && clip.id != firstId)
            gate->wait();
    });
    QObject::connect(&m, &AppModel::clipChanged, &m, [&m, gate](int row) {
        const ClipResult& c = m.clips()[static_cast<size_t>(row)];
        if (m.phase() == Phase::analyzing && c.status == Status::matched
            && countLines(m, QStringLiteral("Cancelled")) == 0) {
            m.cancel();
            gate->open();
        }
    });
    m.analyze();
    ASSERT_TRUE(waitForAnalysis(m, 30s));
    ASSERT_EQ(countLines(m, QStringLiteral("Cancelled")), 1u);
    const size_t analysed = expectCancelledLine(m, 4);
    EXPECT_EQ(analysed, 1u);
    EXPECT_EQ(countLinesStartingWith(m, QStringLiteral("Matched ")), 0u) << "no line claims every clip was matched";
    const auto engineLine = std::find_if(m.log().begin(), m.log().end(), [](const LogLine& line) {
        return line.text.startsWith(QStringLiteral("Matching cancelled after "));
    });
    ASSERT_NE(engineLine, m.log().end());
    EXPECT_TRUE(engineLine->text.endsWith(QStringLiteral(" s: %1 of 4 clip(s) analysed").arg(analysed)))
        << engineLine->text.toStdString();
}

// A Cancel pressed once every clip has its verdict comes too late: it stops
// nothing (the retry of weak clips runs too) and says nothing, and the run
// says it finished, not that it was cancelled.
TEST(Analysis, ACancelAfterTheLastVerdictDoesNotCallTheRunCancelled)
{
    ModelHarness h;
    AppModel& m = h.model();
    addShoot(m);
    // The worker that hands over the last verdict waits there until Cancel
    // has been pressed: the press comes after every verdict and before the
    // run's end, however fast the machine.
    const auto gate = std::make_shared<test::Gate>();
    const auto releaseGate = qScopeGuard([gate] { gate->open(); });
    const auto verdicts = std::make_shared<std::atomic<int>>(0);
    m.setClipVerdictHookForTesting([gate, verdicts](const ClipResult& clip) {
        if (clip.status != Status::analyzing && ++*verdicts == 4) // the four clips with sound
            gate->wait();
    });
    m.analyze();
    ASSERT_TRUE(test::waitUntil([&] {
        return std::none_of(m.clips().begin(), m.clips().end(), [](const ClipResult& c) {
            return c.status == Status::waiting || c.status == Status::analyzing;
        });
    }));
    m.cancel();
    EXPECT_FALSE(m.engine()->cancelled) << "the press stopped the rest of the run";
    gate->open();
    ASSERT_TRUE(waitForAnalysis(m));

    EXPECT_EQ(countLines(m, QStringLiteral("Cancelled")), 0u) << "the press said the run was cancelled";
    EXPECT_EQ(countLinesStartingWith(m, QStringLiteral("Analysis cancelled")), 0u);
    EXPECT_EQ(countLinesStartingWith(m, QStringLiteral("Matching cancelled")), 0u);
    EXPECT_EQ(countLinesStartingWith(m, QStringLiteral("Matched 4 clip(s) in ")), 1u);
    EXPECT_EQ(countLinesStartingWith(m, QStringLiteral("Analysis finished in ")), 1u);
    EXPECT_FALSE(m.analysisCancelled());
    for (const ClipResult& c : m.clips())
        EXPECT_NE(c.status, Status::waiting) << c.id;
}

// A Cancel that comes after the run has returned, whether its press is
// handled before the run's end (queued ahead of it) or after it, says and
// stops nothing: the log, like the card, tells of a finished run. So too
// for a run with no clip to analyse (only one without sound), which hands
// over no verdict before it returns.
TEST(Analysis, ACancelAfterTheRunHasReturnedSaysNothing)
{
    struct Shoot {
        const char* what;
        std::vector<fs::path> clips;
        int64_t ready;
    };
    const test::SmallShoot& small = test::smallShoot();
    const Shoot shoots[] = {{"the shoot", test::smallShootClips(), 3}, {"a clip without sound", {small.silent}, 0}};
    for (const Shoot& shoot : shoots) {
        SCOPED_TRACE(shoot.what);
        ModelHarness h;
        AppModel& m = h.model();
        m.add({small.shoot.master}, true);
        m.add(shoot.clips, false);
        ASSERT_TRUE(test::waitUntilSettled(m, 1));
        struct Case {
            const char* when;
            bool endHandled; // else the press is handled before the run's end
        };
        for (const Case& c : {Case{"queued ahead of the run's end", false}, Case{"after the run's end", true}}) {
            SCOPED_TRACE(c.when);
            const auto gate = std::make_shared<test::Gate>();
            const auto releaseGate = qScopeGuard([gate] { gate->open(); });
            const auto returned = std::make_shared<std::atomic<bool>>(false);
            // The worker holds the run's results, its end settled, until the press is queued.
            m.setRunHookForTesting([gate, returned](AppModel::RunMoment moment) {
                if (moment != AppModel::RunMoment::ended)
                    return;
                *returned = true;
                gate->wait();
            });
            const size_t from = m.log().size();
            m.analyze();
            ASSERT_EQ(m.phase(), Phase::analyzing);
            ASSERT_TRUE(test::waitUntil([&] { return returned->load(); }));
            if (c.endHandled) {
                gate->open();
                ASSERT_TRUE(waitForAnalysis(m));
                m.cancel();
            } else {
                QMetaObject::invokeMethod(&m, [&m] { m.cancel(); }, Qt::QueuedConnection);
                gate->open();
                ASSERT_TRUE(waitForAnalysis(m));
            }

            std::vector<QString> texts = test::logTexts(m);
            texts.erase(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(std::min(from, texts.size())));
            EXPECT_EQ(std::count(texts.begin(), texts.end(), QStringLiteral("Cancelled")), 0);
            EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                                    [](const QString& t) { return t.startsWith(QStringLiteral("Analysis finished in ")); }),
                      1);
            EXPECT_NE(m.log().back().text, QStringLiteral("Cancelled"));
            EXPECT_FALSE(m.analysisCancelled());
            EXPECT_FALSE(m.engine()->cancelled);
            EXPECT_EQ(m.readyClips(), shoot.ready);
        }
    }
}

// Master files none of which can be read leave nothing to match against: as
// without master audio, Analyse does nothing, and the clips keep waiting
// rather than each end "No match" for want of a master.
TEST(Analysis, WaitsWhileNoMasterFileCanBeRead)
{
    ModelHarness h;
    AppModel& m = h.model();
    const fs::path sound = h.dir() / "Sound";
    fs::create_directories(sound);
    test::writeAll(sound / "T001.WAV", "not a recording");
    test::writeAll(sound / "T002.WAV", "RIFF");
    m.add({sound / "T001.WAV", sound / "T002.WAV"}, true);
    EXPECT_FALSE(m.isMasterAudioUnreadable()) << "not before every file was tried";
    m.add(test::smallShootClips(), false);
    ASSERT_TRUE(test::waitUntilSettled(m, 1));
    EXPECT_EQ(m.masterIssues().size(), 2u);
    EXPECT_TRUE(m.segments().empty());
    EXPECT_TRUE(m.isMasterAudioUnreadable());

    const size_t lines = m.log().size();
    m.analyze();
    EXPECT_EQ(m.phase(), Phase::idle);
    EXPECT_FALSE(m.isAnalysisQueued());
    EXPECT_EQ(m.log().size(), lines) << "refused silently, as without master audio";
    for (const ClipResult& c : m.clips())
        EXPECT_TRUE(c.status == Status::waiting || c.note == "No audio track to match") << c.id;

    // A master that can be read ends the wait.
    m.add({test::smallShoot().shoot.master}, true);
    ASSERT_TRUE(test::waitUntilSettled(m, 1));
    EXPECT_FALSE(m.isMasterAudioUnreadable());
    m.analyze();
    EXPECT_EQ(m.phase(), Phase::analyzing);
    m.cancel();
    ASSERT_TRUE(waitForAnalysis(m));
}

// Files opened while an analysis runs wait for its end: adding them at once
// would reset the rows under the engine and drop the engine Cancel reaches.
TEST(Analysis, AddsFilesArrivingDuringTheRunAfterItHasFinished)
{
    test::TempDir extra;
    test::WavDescription d;
    d.frames = 48000;
    d.sample = test::whiteNoise(0.1);
    test::writeWav(extra / "later.wav", d);
    const fs::path laterClip = test::copyClips(extra.path(), {test::smallShoot().shoot.clips[0].path})[0];

    ModelHarness h;
    AppModel& m = h.model();
    addShoot(m);
    m.analyze();
    const auto engine = m.engine();
    const auto rows = m.clips();
    m.add({extra / "later.wav"}, true);
    m.add({laterClip}, false);
    EXPECT_EQ(m.phase(), Phase::analyzing);
    EXPECT_TRUE(m.isBusy());
    EXPECT_EQ(m.engine(), engine);
    EXPECT_EQ(m.masterURLs().size(), 1u);
    EXPECT_EQ(m.clips(), rows);
    EXPECT_EQ(countLines(m, QStringLiteral("Analysis running: the new files are added when it has finished")), 2u);
    // The run finishes, and the waiting files go in at once.
    ASSERT_TRUE(test::waitUntil(
        [&] { return countLinesStartingWith(m, QStringLiteral("Analysis finished in ")) == 1; }));
    EXPECT_EQ(m.readyClips(), 0) << "the added files invalidated the results";

    // Then the files arrive as if added now.
    EXPECT_EQ(m.masterURLs().size(), 2u);
    EXPECT_EQ(m.clips().size(), 6u);
    ASSERT_TRUE(test::waitUntilSettled(m, 2));
    EXPECT_EQ(m.phase(), Phase::idle);
    EXPECT_EQ(m.segments().size(), 2u);
}

// Analyse pressed in the same turn as the clips were added: their rows have
// no rate or sound yet. The run waits for the probes, so no clip fails for
// want of facts and no late probe overwrites a row the run has filled.
TEST(Analysis, PressedRightAfterAddingWaitsForTheProbes)
{
    const test::SmallShoot& small = test::smallShoot();
    ModelHarness h;
    AppModel& m = h.model();
    m.add({small.shoot.master}, true);
    ASSERT_TRUE(test::waitUntilSettled(m));
    std::vector<fs::path> clips;
    for (const test::ShootClip& clip : small.shoot.clips)
        clips.push_back(clip.path);
    clips.push_back(small.silent);
    clips.push_back(small.stranger);
    ASSERT_EQ(clips.size(), 5u);

    m.add(clips, false);
    m.analyze();
    EXPECT_TRUE(m.isProbing());
    m.analyze(); // pressed twice: still one run
    EXPECT_EQ(countLines(m, QStringLiteral("Camera clips are still being read: the analysis starts when they are ready")),
              1u);

    ASSERT_TRUE(test::waitUntil(
        [&] { return m.phase() == Phase::analyzed && countLinesStartingWith(m, QStringLiteral("Camera: ")) == 1; }));
    test::processEvents(); // anything still queued lands
    EXPECT_FALSE(m.isProbing());
    EXPECT_EQ(countLinesStartingWith(m, QStringLiteral("Analysis started")), 1u);
    EXPECT_EQ(countLinesStartingWith(m, QStringLiteral("Analysis finished in ")), 1u);
    // The run began only once every clip had been read.
    const auto logText = test::logTexts(m);
    const auto read = std::find(logText.begin(), logText.end(), QStringLiteral("Camera: 5 clip(s) added"));
    const auto started = std::find(logText.begin(), logText.end(), QStringLiteral("Analysis started (dry: nothing is written)"));
    ASSERT_NE(read, logText.end());
    EXPECT_LT(read, started);

    for (const ClipResult& row : m.clips()) {
        SCOPED_TRACE(row.id.filename().string());
        EXPECT_NE(row.note, "No frame rate");
        EXPECT_NE(row.status, Status::waiting) << "every row has its verdict";
    }
    for (const test::ShootClip& clip : small.shoot.clips) {
        SCOPED_TRACE(clip.name);
        const ClipResult* row = rowNamed(m, clip.name);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->status, Status::matched) << row->note;
        ASSERT_TRUE(row->proposed);
        EXPECT_EQ(*row->proposed, *clip.trueStart);
        EXPECT_TRUE(row->rate);
    }
    EXPECT_EQ(rowNamed(m, "X001.mp4")->status, Status::failed);
    EXPECT_EQ(rowNamed(m, "X001.mp4")->note, "No audio track to match");
    EXPECT_EQ(m.readyClips(), 3);
}

// Each probe's report counts the clips still being read down by one, and a
// probe run ends at none even when one of its probes failed outright.
TEST(Analysis, CountsTheClipsStillBeingReadDownToNone)
{
    ModelHarness h;
    AppModel& m = h.model();
    m.add({test::smallShoot().shoot.master}, true);
    ASSERT_TRUE(test::waitUntilSettled(m));
    ProbeGate gate(m);
    gate.fail("X002.mp4");
    std::vector<size_t> seen;
    QObject::connect(&m, &AppModel::probingChanged, &m, [&] {
        if (seen.empty() || seen.back() != m.clipsBeingRead())
            seen.push_back(m.clipsBeingRead());
    });
    m.add(test::smallShootClips(), false);
    EXPECT_TRUE(m.isProbing());
    EXPECT_EQ(m.clipsBeingRead(), 5u);
    m.analyze();
    ASSERT_TRUE(m.isAnalysisQueued());
    ASSERT_TRUE(test::waitUntil([&] { return !m.isProbing(); }, 10s));
    test::processEvents();
    EXPECT_FALSE(m.isProbing());
    EXPECT_EQ(m.clipsBeingRead(), 0u) << "the probe that failed outright reported nothing, yet nothing is left";
    // One report at a time, down to the probe that never reports; the run's
    // end lets go of it.
    EXPECT_EQ(seen, (std::vector<size_t>{5, 4, 3, 2, 1, 0}));
    // The run that waited for them starts all the same.
    EXPECT_FALSE(m.isAnalysisQueued());
    ASSERT_TRUE(waitForAnalysis(m, 30s));
    EXPECT_EQ(m.readyClips(), 3);
}

// Analyse pressed while clips are read: the model shows the wait (queued,
// the clips still being read, the workflow held) and Cancel ends it before
// anything starts.
TEST(Analysis, AQueuedAnalysisIsShownAndCancelEndsIt)
{
    ModelHarness h;
    AppModel& m = h.model();
    m.add({test::smallShoot().shoot.master}, true);
    ASSERT_TRUE(test::waitUntilSettled(m));
    ProbeGate gate(m);
    gate.hold("X002.mp4");
    QSignalSpy queuedChanged(&m, &AppModel::analysisQueuedChanged);
    m.add(test::smallShootClips(), false);
    m.analyze();
    EXPECT_TRUE(m.isAnalysisQueued());
    EXPECT_FALSE(m.isBusy());
    EXPECT_TRUE(m.isBusyOrQueued());
    EXPECT_EQ(queuedChanged.count(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return m.clipsBeingRead() == 1; }, 10s));

    m.cancel();
    EXPECT_FALSE(m.isAnalysisQueued());
    EXPECT_FALSE(m.isBusyOrQueued());
    EXPECT_EQ(queuedChanged.count(), 2);
    EXPECT_EQ(m.log().back().text, QStringLiteral("Cancelled"));
    EXPECT_EQ(m.log().back().level, Severity::warning);

    gate.release();
    ASSERT_TRUE(test::waitUntil([&] { return !m.isProbing(); }, 10s));
    test::runEventsFor(200ms);
    EXPECT_EQ(m.phase(), Phase::idle);
    EXPECT_EQ(countLinesStartingWith(m, QStringLiteral("Analysis started")), 0u) << "a cancelled wait starts nothing";
}

// The queued run starts only when every probe run has reported and nothing
// else is under way: a second run of probes still going, or master headers
// being read when the probes end, keep it waiting; it is never lost.
TEST(Analysis, AQueuedAnalysisWaitsForEveryProbeRunAndForTheMasterHeaders)
{
    test::TempDir extra;
    test::WavDescription d;
    d.frames = 48000;
    d.sample = test::whiteNoise(0.1);
    test::writeWav(extra / "later.wav", d);
    const test::SmallShoot& small = test::smallShoot();
    ModelHarness h;
    AppModel& m = h.model();
    m.add({small.shoot.master}, true);
    ASSERT_TRUE(test::waitUntilSettled(m));
    ProbeGate gate(m);
    gate.hold("X002.mp4");
    std::vector<fs::path> first = test::smallShootClips();
    first.pop_back();
    m.add(first, false);          // one probe run
    m.add({small.stranger}, false); // a second, held
    QSignalSpy queuedChanged(&m, &AppModel::analysisQueuedChanged);
    m.analyze();
    ASSERT_TRUE(m.isAnalysisQueued());
    ASSERT_TRUE(test::waitUntil([&] { return countLines(m, QStringLiteral("Camera: 4 clip(s) added")) == 1; }, 10s));
    test::runEventsFor(200ms);
    // Not started, nor taken down and put up again.
    EXPECT_TRUE(m.isAnalysisQueued()) << "the second probe run has not reported";
    EXPECT_EQ(queuedChanged.count(), 1);
    EXPECT_EQ(countLines(m, QStringLiteral("Camera clips are still being read: the analysis starts when they are ready")),
              1u);
    EXPECT_EQ(countLinesStartingWith(m, QStringLiteral("Analysis started")), 0u);

    // New master audio while the last probe runs: the headers are read when it ends.
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    m.setHeaderReadHookForTesting([&](uint64_t) {
        std::unique_lock held(lock);
        opened.wait(held, [&] { return open; });
    });
    m.add({extra / "later.wav"}, true);
    ASSERT_EQ(m.phase(), Phase::scanning);
    gate.release();
    ASSERT_TRUE(test::waitUntil([&] { return countLines(m, QStringLiteral("Camera: 1 clip(s) added")) == 1; }, 10s));
    test::runEventsFor(200ms);
    EXPECT_EQ(m.phase(), Phase::scanning);
    EXPECT_TRUE(m.isAnalysisQueued()) << "busy reading headers: still waiting, not dropped";
    EXPECT_EQ(queuedChanged.count(), 1);
    {
        std::lock_guard held(lock);
        open = true;
    }
    opened.notify_all();
    ASSERT_TRUE(waitForAnalysis(m, 30s));
    m.setHeaderReadHookForTesting({});
    EXPECT_FALSE(m.isAnalysisQueued());
    EXPECT_EQ(countLinesStartingWith(m, QStringLiteral("Analysis started")), 1u);
    EXPECT_LT(lineIndex(m, QStringLiteral("Camera: 1 clip(s) added")), lineIndex(m, QStringLiteral("Analysis started")));
    EXPECT_LT(lineIndex(m, QStringLiteral("Master audio: 2 file(s)")), lineIndex(m, QStringLiteral("Analysis started")));
    EXPECT_EQ(m.readyClips(), 3);

    // Clips added without Analyse are only read.
    m.add({test::copyClips(extra.path(), {small.shoot.clips[0].path})[0]}, false);
    ASSERT_TRUE(test::waitUntil([&] { return !m.isProbing(); }, 10s));
    test::runEventsFor(200ms);
    EXPECT_EQ(countLinesStartingWith(m, QStringLiteral("Analysis started")), 1u);
    EXPECT_EQ(m.phase(), Phase::idle);
}

// A clip chosen while the analysis ran joins its results as a waiting row:
// the rows already analysed keep what the user waited for.
TEST(Analysis, KeepsTheResultsWhenOnlyClipsArriveDuringTheRun)
{
    test::TempDir extra;
    const test::ShootClip& first = test::smallShoot().shoot.clips[0];
    const fs::path laterClip = test::copyClips(extra.path(), {first.path})[0];

    ModelHarness h;
    AppModel& m = h.model();
    addShoot(m);
    m.analyze();
    m.add({laterClip}, false);
    EXPECT_EQ(m.clips().size(), 5u) << "the clip waits for the run's end";
    ASSERT_TRUE(test::waitUntil(
        [&] { return countLinesStartingWith(m, QStringLiteral("Analysis finished in ")) == 1; }));

    EXPECT_EQ(m.phase(), Phase::analyzed);
    ASSERT_EQ(m.readyClips(), 3) << "the results are kept";
    for (const test::ShootClip& clip : test::smallShoot().shoot.clips) {
        const ClipResult* row = rowNamed(m, clip.name);
        ASSERT_TRUE(row && row->proposed) << clip.name;
        EXPECT_EQ(*row->proposed, *clip.trueStart) << clip.name;
    }
    ASSERT_EQ(m.clips().size(), 6u);
    const ClipResult& added = m.clips().back();
    EXPECT_EQ(added.id, laterClip);
    EXPECT_EQ(added.status, Status::waiting);
    EXPECT_FALSE(added.proposed);
    EXPECT_EQ(countLines(m, QStringLiteral("The results so far are kept; the new clips wait for the next analysis")), 1u);

    // Probed, it still waits; the next analysis matches it.
    ASSERT_TRUE(test::waitUntilSettled(m, 2));
    EXPECT_TRUE(m.clips().back().rate);
    EXPECT_EQ(m.clips().back().status, Status::waiting);
    EXPECT_EQ(m.readyClips(), 3);
    m.analyze();
    ASSERT_TRUE(waitForAnalysis(m));
    ASSERT_TRUE(m.clips().back().proposed);
    EXPECT_EQ(*m.clips().back().proposed, *first.trueStart);
    EXPECT_EQ(m.readyClips(), 4);
}

// A clip whose analysis failed (its file was away at that moment) is matched
// again by the next analysis; a clip whose own probe failed is not.
TEST(Analysis, TriesAFailedAnalysisAgainButNotAFailedProbe)
{
    test::TempDir dir;
    const test::SmallShoot& small = test::smallShoot();
    const std::vector<fs::path> copies = test::copyClips(dir.path(), {small.shoot.clips[0].path, small.silent});
    ModelHarness h;
    AppModel& m = h.model();
    m.add({small.shoot.master}, true);
    m.add(copies, false);
    ASSERT_TRUE(test::waitUntilSettled(m, 1));

    const fs::path away = copies[0].string() + ".away";
    fs::rename(copies[0], away);
    m.analyze();
    ASSERT_TRUE(waitForAnalysis(m));
    ASSERT_EQ(m.clips()[0].status, Status::failed);

    fs::rename(away, copies[0]);
    m.analyze();
    ASSERT_TRUE(waitForAnalysis(m));
    EXPECT_EQ(m.clips()[0].status, Status::matched) << m.clips()[0].note;
    ASSERT_TRUE(m.clips()[0].proposed);
    EXPECT_EQ(*m.clips()[0].proposed, *small.shoot.clips[0].trueStart);
    EXPECT_EQ(m.clips()[1].status, Status::failed);
    EXPECT_EQ(m.clips()[1].note, "No audio track to match");
}

// New files invalidate the results, and with them the mark that the
// settings changed since: nothing is left to be stale.
TEST(Analysis, AddingAClipAfterTheRunClearsTheStaleMark)
{
    test::TempDir dir;
    test::WavDescription d;
    d.frames = 48000;
    test::writeWav(dir / "m.wav", d);
    const fs::path first = test::makeClip(dir / "a.mp4", test::ClipSpec().withSeconds(1).withAudio(""));
    const fs::path second = test::makeClip(dir / "b.mp4", test::ClipSpec().withSeconds(1).withAudio(""));
    ModelHarness h;
    AppModel& m = h.model();
    m.add({dir / "m.wav", first}, false);
    ASSERT_TRUE(test::waitUntilSettled(m, 1));
    m.analyze();
    ASSERT_TRUE(waitForAnalysis(m));
    StampSettings changed = m.settings();
    changed.threshold = 0.8;
    m.setSettings(changed);
    ASSERT_TRUE(m.stale());

    QSignalSpy staleChanged(&m, &AppModel::staleChanged);
    m.add({second}, false);
    EXPECT_FALSE(m.stale());
    EXPECT_EQ(staleChanged.count(), 1);
    EXPECT_EQ(m.phase(), Phase::idle);
    ASSERT_TRUE(test::waitUntilSettled(m, 2));
}

TEST(Analysis, EndsWhenTheModelGoesAwayDuringARun)
{
    ModelHarness h;
    addShoot(h.model());
    h.model().analyze();
    const auto started = std::chrono::steady_clock::now();
    h.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    test::processEvents(); // the run's late steps find no model
}

} // namespace
} // namespace kn
