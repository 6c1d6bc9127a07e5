// Inserts and cutaways of 2 to 4 s cut from dialogue as it falls: their words
// fill the clip, sit in one half of it, or last under a second. One program
// of dialogue (short lines with room between them) is heard by recorders of
// three lengths, each analysed as the only master, beside strangers of the
// same lengths holding as much speech: other takes of the same lines, the
// same voices at another pace and pitch.
//
// What must hold: no stranger (and no true clip the master never heard) is
// Ready, nothing is Ready at a wrong place, nearly every short clip proposed
// at its exact place is Ready there, short clips well before a master's end
// are not drawn to its last seconds, and the check of the parts of a clip's
// sound stays with the clips it is meant for and leaves sound the masters
// hold twice in doubt.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <stdexcept>

#include "core/matching/Engine.h"
#include "core/media/CameraAudio.h"
#include "core/media/CameraProbe.h"
#include "core/text/Format.h"
#include "support/ClipWords.h"
#include "support/ProbedClips.h"
#include "support/ShootGenerator.h"
#include "support/TempDir.h"

namespace kn::engine_short_clips {
namespace {

using Status = ClipResult::Status;
using test::SessionClipKind;
using test::SessionClipSpec;
using test::SessionSpeech;
using test::Words;
using test::kWords;
using test::wordsName;
using test::contentAt;
using test::holds;
using test::alike;

const FrameRate kRates[] = {{24000, 1001}, {25, 1}, {30000, 1001}};
const std::string kConfirmedByParts = "Confirmed by both parts of its sound";

// One clip against one master.
struct Trial {
    std::string master;
    const test::ShootClip* clip = nullptr;
    double inside = 0; // share of the clip the master recorded
    ClipResult row;
};

struct Sweep {
    test::TempDir dir;
    test::SessionShoot shoot;
    std::map<std::string, Words> words;     // of the true clips cut as the words fall, by name
    double endLong = 0;                      // where the long recorder stopped, just after a line
    std::vector<ClipResult> probed;          // in the shoot's clip order
    std::vector<Trial> trials;               // every clip against every recorder
    std::shared_ptr<Engine> longest;         // the engine that analysed M600
};

const test::SessionRecorder& recorder(const Sweep& sweep, const std::string& name)
{
    return sweep.shoot.recorder(name);
}

// A clip of the sweep: a true one cut as the words fall, or its stranger.
bool isSweepClip(const test::ShootClip& c)
{
    return c.name[0] == 'T' || c.name[0] == 'S';
}

// The clips of the sweep that are `wanted` against the recorders, with these
// settings; a trial's share inside is the first recorder's. The engine is
// kept for a closer look.
struct Analysis {
    std::vector<Trial> trials;
    std::shared_ptr<Engine> engine;
};

Analysis analyse(const Sweep& sweep, const std::vector<std::string>& masters, const StampSettings& settings,
                 const std::function<bool(const test::ShootClip&)>& wanted)
{
    std::vector<ClipResult> rows;
    std::vector<const test::ShootClip*> clips;
    for (size_t i = 0; i < sweep.shoot.clips.size(); ++i)
        if (wanted(sweep.shoot.clips[i])) {
            rows.push_back(sweep.probed[i]);
            clips.push_back(&sweep.shoot.clips[i]);
        }
    const test::SessionRecorder& r = recorder(sweep, masters.front());
    std::vector<std::filesystem::path> paths;
    for (const std::string& m : masters)
        paths.push_back(recorder(sweep, m).path);
    Analysis a;
    a.engine = Engine::init(settings);
    a.engine->loadMasters(paths, FrameRate{25, 1});
    const std::vector<ClipResult> out = a.engine->run(rows);
    for (size_t i = 0; i < out.size(); ++i) {
        const test::ShootClip& clip = *clips[i];
        double inside = 0;
        if (clip.trueLabel) {
            const double from = clip.masterOffset, to = clip.masterOffset + clip.duration;
            inside = std::max(0.0, std::min(to, r.description.to) - std::max(from, r.description.from)) / clip.duration;
        }
        a.trials.push_back({masters.front(), &clip, inside, out[i]});
    }
    return a;
}

// Would the parts of the sound of the trial's first window confirm where the
// engine placed the clip?
bool partsWouldConfirm(const Trial& t, const Engine& engine)
{
    const double R = engine.index->workingRate();
    const CameraProbe probe = CameraProbe::probe(t.clip->path);
    const auto plan = Engine::planWindows(probe.duration, probe.audioStart, engine.settings.windowSeconds);
    const CameraAudio::MonoSound sound =
        CameraAudio::loadMono(t.clip->path, plan.front().start, plan.front().length, R);
    const auto parts = Engine::soundParts(sound.samples, R);
    if (!parts || !t.row.offsetInMaster)
        return false;
    const auto& segments = engine.timeline.segments;
    const auto segment = std::find_if(segments.begin(), segments.end(),
                                      [&](const auto& s) { return s->id == t.row.masterSegment; });
    if (segment == segments.end())
        return false;
    const double at = (*t.row.offsetInMaster + sound.start - probe.videoStart) * R;
    return engine.partsConfirm(sound.samples, *parts, size_t(segment - segments.begin()), at, R);
}

// The program (620 s of dialogue at seed 23), recorders of 100 and 200 s and
// of about 588 s from its start (the long one stops in a pause just after a
// line; the last index block of each holds under 30 s of sound), one more of
// its first 100 s whose clock runs 200 s ahead, and the clips:
//   T..: true clips of 2.1 to 3.9 s, for each way the words can lie four
//        SNRs from -10 to +20 dB, with one (words that fill it), two (words
//        in one half) or three clips (words under a second) each: the first
//        in the first 66 s, which every recorder heard, the others anywhere
//        up to 580 s;
//   S..: a stranger for each, as long and holding as much speech laid out
//        alike, cut from other takes of the program's lines;
//   L1-6: clips of 4 and 4.4 s whose last 1.05 s run past the long
//        recorder's end, so that the targeted checks plan nothing, at -16,
//        -18 and -20 dB;
//   O1-6: 3.9 s clips of which only the first 1.5 or 1.7 s lie inside the
//        long recorder, at -12, -16 and -20 dB.
std::unique_ptr<Sweep> makeSweep()
{
    auto sweep = std::make_unique<Sweep>();
    Sweep& s = *sweep;
    test::SessionShootOptions o;
    o.seed = 23;
    o.programSeconds = 620;
    o.otherSeconds = 120;
    o.otherRetakes = true;
    o.delivery = {3, 8, 0.8, 2.5};
    o.dayStart = 36000;
    o.placeByWords = [&s](const SessionSpeech& words, test::SessionShootOptions& placed) {
        std::mt19937_64 rng(2323);
        std::uniform_real_distribution<double> u(0, 1);
        // The long recorder stops 50 ms after a line of at most 2 s that
        // ends past 585 s with at least 1.2 s of pause before it and 1.1 s
        // after it: the first such line.
        const auto& lines = words.program;
        for (size_t i = 1; i + 1 < lines.size() && s.endLong == 0; ++i)
            if (lines[i].to > 585 && lines[i].to - lines[i].from <= 2 && lines[i].from - lines[i - 1].to >= 1.2 &&
                lines[i + 1].from - lines[i].to >= 1.1)
                s.endLong = lines[i].to + 0.05;
        if (s.endLong == 0)
            throw std::runtime_error("no short line near 585 s for the long recorder to stop after");
        // The first 100 s once more, on a recorder whose clock runs 200 s
        // ahead: with M100 the same sound twice, at two times of day.
        test::SessionRecorderSpec again = test::SessionRecorderSpec::boomAndLav("Again", 0, 100);
        again.timecodeError = 200;
        placed.recorders = {test::SessionRecorderSpec::boomAndLav("M100", 0, 100),
                            test::SessionRecorderSpec::boomAndLav("M200", 0, 200),
                            test::SessionRecorderSpec::boomAndLav("M600", 0, s.endLong), again};
        const double snrs[] = {-10, 0, 10, 20};
        // Words that fill the clip are found clearly; the clips whose words
        // leave much of them empty are the ones to try most.
        const std::map<Words, int> perSnr = {{Words::fill, 1}, {Words::oneHalf, 2}, {Words::underASecond, 3}};
        int n = 0;
        for (Words w : kWords)
            for (double snr : snrs)
                for (int k = 0; k < perSnr.at(w); ++k, ++n) {
                    SessionClipSpec t;
                    t.camera = "CamA";
                    t.rate = kRates[size_t(n) % 3];
                    t.snrDb = snr;
                    t.name = "T" + text::padded(n + 1, 2) + (n % 2 == 0 ? ".mp4" : ".mov");
                    test::WordContent c;
                    // The first of each kind and SNR early, where every
                    // master heard it.
                    const double from = k == 0 ? 1 : 100, to = k == 0 ? 66 : 580;
                    int tries = 0;
                    do {
                        if (++tries > 100000)
                            throw std::runtime_error("no place in the program for " + wordsName(w));
                        t.seconds = std::round((2.1 + u(rng) * 1.8) * 10) / 10;
                        t.from = std::floor((from + u(rng) * (to - from - t.seconds)) * 100) / 100;
                        c = contentAt(words.program, t.from, t.seconds);
                    } while (!holds(w, c));
                    SessionClipSpec stranger = t;
                    stranger.camera = "Elsewhere";
                    stranger.kind = SessionClipKind::notInMaster;
                    stranger.name = "S" + text::padded(n + 1, 2) + (n % 2 == 0 ? ".mov" : ".mp4");
                    stranger.snrDb = snrs[size_t(n + 1) % 4];
                    do {
                        if (++tries > 200000)
                            throw std::runtime_error("no stranger for " + t.name);
                        stranger.otherFrom = std::floor(u(rng) * (118 - t.seconds) * 100) / 100;
                    } while (!alike(contentAt(words.other, *stranger.otherFrom, t.seconds), c));
                    s.words[t.name] = w;
                    placed.clips.push_back(t);
                    placed.clips.push_back(stranger);
                }
        // Clips that end 1.05 s past the long recorder's end, in the pause
        // after its last line: long enough for the targeted checks, which
        // plan nothing for them so near the end.
        const double longSeconds[] = {4.0, 4.4}, faintSnrs[] = {-16, -18, -20};
        int l = 0;
        for (double seconds : longSeconds)
            for (double snr : faintSnrs) {
                SessionClipSpec c;
                c.camera = "CamB";
                c.name = "L" + std::to_string(++l) + ".mov";
                c.rate = kRates[size_t(l) % 3];
                c.seconds = seconds;
                c.from = s.endLong + 1.05 - seconds;
                c.snrDb = snr;
                placed.clips.push_back(c);
            }
        // Clips of 3.9 s that start 1.5 to 1.7 s before the long recorder's
        // end, in its last line.
        const double inside[] = {1.5, 1.7}, fainterSnrs[] = {-12, -16, -20};
        int m = 0;
        for (double before : inside)
            for (double snr : fainterSnrs) {
                SessionClipSpec c;
                c.camera = "CamC";
                c.name = "O" + std::to_string(++m) + ".mov";
                c.rate = kRates[size_t(m) % 3];
                c.seconds = 3.9;
                c.from = s.endLong - before;
                c.snrDb = snr;
                placed.clips.push_back(c);
            }
    };
    s.shoot = test::generateSessionShoot(s.dir.path() / "shoot", o);

    s.probed = test::probeInOrder(s.shoot.clips, 4);
    // The clips at the long recorder's end only against it.
    for (const std::string master : {"M100", "M200", "M600"}) {
        Analysis a = analyse(s, {master}, StampSettings{}, [&](const test::ShootClip& c) {
            return master == "M600" || isSweepClip(c);
        });
        s.trials.insert(s.trials.end(), a.trials.begin(), a.trials.end());
        if (master == "M600")
            s.longest = a.engine;
    }

    return sweep;
}

const Sweep& sweep()
{
    static std::unique_ptr<Sweep> made = makeSweep();
    return *made;
}

// Placed within half a frame of its true place (every recorder starts at
// program second 0). Clips cut at a hundredth of a second may start half
// way through a frame, where either neighbour is as right.
bool atItsPlace(const Trial& t)
{
    return t.clip->trueLabel && t.row.offsetInMaster &&
           std::fabs(*t.row.offsetInMaster - t.clip->masterOffset) * t.clip->rate.fps() < 0.5;
}

TEST(EngineShortClips, StrangersAreNeverReadyAndNothingIsReadyElsewhere)
{
    const Sweep& s = sweep();
    const double threshold = StampSettings{}.threshold;
    size_t strangers = 0, unheard = 0;
    const Trial* highest = nullptr;
    for (const Trial& t : s.trials) {
        SCOPED_TRACE(t.master + " " + t.clip->name);
        const ClipResult& r = t.row;
        EXPECT_NE(r.status, Status::failed) << r.note;
        if (r.status == Status::matched) {
            EXPECT_TRUE(atItsPlace(t)) << "Ready at " << r.offsetInMaster.value_or(0) << " s: " << r.note;
        }
        if (t.inside == 0) {
            ++unheard;
            strangers += !t.clip->trueLabel;
            EXPECT_NE(r.status, Status::matched) << r.note;
            EXPECT_FALSE(r.selected);
            EXPECT_LT(r.confidence, threshold) << r.note;
            if (!highest || r.confidence > highest->row.confidence)
                highest = &t;
        }
    }
    EXPECT_GE(strangers, 70u);
    ASSERT_TRUE(highest);
    std::cout << unheard << " clips tried against a master that never heard them (" << strangers
              << " strangers), none Ready; highest confidence " << text::fixed(highest->row.confidence * 100, 1)
              << " % (" << highest->clip->name << " on " << highest->master << ": " << highest->row.note << ")\n";
}

// Whichever way its words lie, a short clip proposed at its exact place is
// Ready there, nearly always; where its one window found the place without
// standing out, the parts of its sound that carry the words confirmed it.
TEST(EngineShortClips, ShortClipsProposedAtTheirPlaceAreReadyThereWhereverTheirWordsLie)
{
    const Sweep& s = sweep();
    size_t allAt = 0, allReady = 0;
    std::map<Words, size_t> byParts;
    std::cout << "Short true clips on M600, by where their words lie:\n";
    for (Words w : kWords) {
        size_t clips = 0, at = 0, ready = 0;
        for (const Trial& t : s.trials) {
            if (t.master != "M600" || !t.clip->trueLabel || !isSweepClip(*t.clip) || s.words.at(t.clip->name) != w)
                continue;
            SCOPED_TRACE(t.clip->name);
            ASSERT_GT(t.inside, 0.999);
            ++clips;
            if (!atItsPlace(t))
                continue;
            ++at;
            if (t.row.status != Status::matched)
                continue;
            ++ready;
            if (t.row.note.find(kConfirmedByParts) != std::string::npos) {
                ++byParts[w];
                EXPECT_EQ(t.row.agreeing, 1);
                EXPECT_LT(t.row.psr, Engine::kAgreeingPsr);
                const double own = std::clamp(t.row.psr - 1.15, 0.0, 1.0);
                EXPECT_DOUBLE_EQ(t.row.confidence, std::max(Engine::kPartsConfidence, own));
            }
        }
        std::cout << "  words that " << wordsName(w) << ": " << clips << " clips, " << at << " at their place, "
                  << ready << " Ready there (" << byParts[w] << " confirmed by their parts)\n";
        // The fixture must keep each kind of clip in play.
        EXPECT_GE(at, 4u) << wordsName(w);
        allAt += at;
        allReady += ready;
    }
    EXPECT_GE(double(allReady), 0.9 * double(allAt)) << allReady << " of " << allAt;
    // Enough of them need their parts for the fixture to keep trying the rule.
    EXPECT_GE(byParts[Words::fill] + byParts[Words::oneHalf] + byParts[Words::underASecond], 2u);
}

// The last index block of a master holds only its last seconds: a short
// clip's chance peaks there must not outrank its true place far before.
TEST(EngineShortClips, ShortClipsWellBeforeTheEndAreNotDrawnToIt)
{
    const Sweep& s = sweep();
    size_t strangersThere = 0, strangers = 0;
    double expected = 0;
    for (const char* master : {"M100", "M200", "M600"}) {
        const double end = recorder(s, master).description.to;
        // The last block of the index starts 30 s before the audio and then
        // every 2^20 + 1 - 30 x 8000 samples at 8000 per second.
        const double hop = double(MasterIndex::N + 1 - 240000) / 8000;
        double lastBlock = -30;
        while (lastBlock + hop < end)
            lastBlock += hop;
        ASSERT_LT(end - lastBlock, 35) << master << ": its last block holds little sound";
        size_t before = 0;
        for (const Trial& t : s.trials) {
            if (t.master != master || !isSweepClip(*t.clip))
                continue;
            SCOPED_TRACE(t.master + " " + t.clip->name);
            const bool there = t.row.offsetInMaster && *t.row.offsetInMaster >= lastBlock;
            if (!t.clip->trueLabel) {
                ++strangers;
                strangersThere += there;
                continue;
            }
            if (t.clip->masterOffset + t.clip->duration > end - 30)
                continue;
            ++before;
            EXPECT_FALSE(there) << "proposed at " << *t.row.offsetInMaster << " s, its sound at "
                                << t.clip->masterOffset;
            EXPECT_TRUE(atItsPlace(t)) << t.row.note;
        }
        expected += (end - lastBlock) / end * 24;
        EXPECT_GE(before, 4u) << master;
    }
    // Sound the master never heard lands in its last block about as often
    // as that block's share of the master's sound would have it.
    std::cout << strangersThere << " of " << strangers << " strangers proposed in a master's last block ("
              << text::fixed(expected, 1) << " by its share of the sound)\n";
    EXPECT_LE(double(strangersThere), 2 * expected);
}

// The parts check is for clips too short for the targeted checks. A clip of
// 4 to 5.2 s whose last second runs past the master's end gets no targeted
// checks (they keep a second clear of the end); where its one window found
// the place faintly, it stays unconfirmed although the parts of its sound,
// all inside the master, would find the place again.
TEST(EngineShortClips, AClipLongEnoughForTargetedChecksIsNotConfirmedByItsParts)
{
    const Sweep& s = sweep();
    size_t faint = 0, wouldConfirm = 0;
    for (const Trial& t : s.trials) {
        if (t.master != "M600" || t.clip->name[0] != 'L')
            continue;
        SCOPED_TRACE(t.clip->name);
        const ClipResult& r = t.row;
        ASSERT_GT(t.inside, 0.7);
        if (r.status == Status::matched) {
            EXPECT_TRUE(atItsPlace(t)) << r.note;
            EXPECT_GE(r.psr, Engine::kAgreeingPsr) << r.note;
        }
        if (r.psr < Engine::kAgreeingPsr && atItsPlace(t)) {
            ++faint;
            EXPECT_EQ(r.note, "Only one audio window found this place, too faintly to trust — no reliable match");
            wouldConfirm += partsWouldConfirm(t, *s.longest);
        }
    }
    std::cout << "L: " << faint << " faint, " << wouldConfirm << " would be confirmed by their parts\n";
    EXPECT_GE(wouldConfirm, 1u) << "of " << faint << " clips whose one window found its place faintly, none "
                                << "whose parts would confirm it";
}

// A clip whose sound lies mostly past the master's end is not confirmed by
// the part inside. With 2.5 s windows a 3.9 s clip's one window is its first
// 2.5 s, of which 1.5 to 1.7 s lie inside, holding the master's last words:
// the window's hit is kept, but the clip's sound is mostly outside.
TEST(EngineShortClips, AClipMostlyPastTheEndIsNotConfirmedByItsParts)
{
    const Sweep& s = sweep();
    StampSettings settings;
    settings.windowSeconds = 2.5;
    const Analysis a = analyse(s, {"M600"}, settings, [](const test::ShootClip& c) { return c.name[0] == 'O'; });
    size_t faint = 0, wouldConfirm = 0;
    for (const Trial& t : a.trials) {
        SCOPED_TRACE(t.clip->name);
        const ClipResult& r = t.row;
        ASSERT_LT(t.inside, 0.5);
        EXPECT_NE(r.status, Status::matched) << "at " << r.offsetInMaster.value_or(0) << " s, psr " << r.psr << ": "
                                             << r.note;
        EXPECT_FALSE(r.selected);
        if (r.psr < Engine::kAgreeingPsr && atItsPlace(t)) {
            ++faint;
            wouldConfirm += partsWouldConfirm(t, *a.engine);
        }
    }
    std::cout << "O: " << faint << " faint, " << wouldConfirm << " would be confirmed by their parts\n";
    EXPECT_GE(wouldConfirm, 1u) << "of " << faint << " clips whose one window found its place faintly, none "
                                << "whose parts would confirm it";
}

// Sound the masters hold twice (the same moment on two recorders whose clocks
// disagree, or sound played back) confirms both places with its parts: a
// short clip of it is left in doubt, not placed at whichever copy its window
// happened to prefer.
TEST(EngineShortClips, AShortClipTheMastersHoldTwiceIsNotConfirmedByItsParts)
{
    const Sweep& s = sweep();
    const Analysis a =
        analyse(s, {"M100", "Again"}, StampSettings{}, [](const test::ShootClip& c) { return c.name[0] == 'T'; });
    size_t twice = 0, wouldConfirm = 0;
    for (const Trial& t : a.trials) {
        if (t.inside < 0.999)
            continue;
        SCOPED_TRACE(t.clip->name);
        ++twice;
        const ClipResult& r = t.row;
        EXPECT_NE(r.status, Status::matched) << r.master << " at " << r.offsetInMaster.value_or(0) << " s: " << r.note;
        EXPECT_FALSE(r.selected);
        wouldConfirm += partsWouldConfirm(t, *a.engine);
    }
    EXPECT_GE(twice, 10u);
    EXPECT_GE(wouldConfirm, 5u) << "clips whose parts would confirm the copy their window found";
}

} // namespace
} // namespace kn::engine_short_clips
