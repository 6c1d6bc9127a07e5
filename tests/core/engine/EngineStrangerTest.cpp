// Clips whose sound the recorder never heard: the same voices saying other
// words, short and long. Wherever their best hit lands (often hanging over an
// end of the master audio, whose abrupt edge gives chance peaks), none may
// come back Ready. Clips of the same lengths cut from the program, near and
// across the ends of each master, still do, at their true place.
//
// Set KN_STRANGER_SWEEP to run the wider sweep as well: more seeds, more
// clips, a master of ten minutes (several minutes of CPU).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <random>

#include "core/matching/Engine.h"
#include "core/text/Format.h"
#include "support/ProbedClips.h"
#include "support/ShootGenerator.h"
#include "support/TempDir.h"

namespace kn {
namespace {

using test::SessionClipKind;
using Status = ClipResult::Status;

const FrameRate kRates[] = {{24000, 1001}, {25, 1}, {30000, 1001}};

struct RecorderPlan {
    std::string name;
    double from = 0, to = 0; // program seconds
};

struct ClipPlan {
    double seconds = 0;
    FrameRate rate;
    bool mp4 = true;     // AAC in MP4, else PCM in MOV
    double at = 0;       // program seconds (a true clip) or seconds into the other speech (a stranger)
    double snrDb = 24;   // the speech over the camera's own hiss
};

struct SweepPlan {
    uint32_t seed = 7;
    double programSeconds = 0;
    double otherSeconds = 0;
    std::vector<RecorderPlan> recorders; // the first one starts at 10:00:00:00
    std::vector<ClipPlan> strangers;
    std::vector<ClipPlan> trueClips;
    // Clips of 2 to 4 s, too short for the targeted checks; made after the
    // others, so that those keep their sound.
    std::vector<ClipPlan> shortStrangers;
    std::vector<ClipPlan> shortTrueClips;
};

// One clip against one master.
struct Trial {
    std::string master;
    const test::ShootClip* clip = nullptr;
    double inside = 0; // share of the clip's sound that the master recorded (0 to 1, roughly)
    ClipResult row;
};

// A program of speech, several recorders of it (each analysed as the only
// master), and the clips of the plan, all analysed.
struct Sweep {
    test::TempDir dir;
    test::SessionShoot shoot;
    std::vector<ClipResult> probed; // in the shoot's clip order
    std::vector<Trial> trials;
};

// The probed clips of the sweep against every recorder alone, with these
// settings; only the clips `wanted` answers true for (all without it).
std::vector<Trial> analyse(const Sweep& sweep, const StampSettings& settings,
                           const std::function<bool(const test::ShootClip&)>& wanted = nullptr)
{
    std::vector<ClipResult> rows;
    std::vector<const test::ShootClip*> clips;
    for (size_t i = 0; i < sweep.shoot.clips.size(); ++i)
        if (!wanted || wanted(sweep.shoot.clips[i])) {
            rows.push_back(sweep.probed[i]);
            clips.push_back(&sweep.shoot.clips[i]);
        }
    std::vector<Trial> trials;
    for (const auto& recorder : sweep.shoot.recorders) {
        auto engine = Engine::init(settings);
        engine->loadMasters({recorder.path}, FrameRate{25, 1});
        std::vector<ClipResult> out = engine->run(rows);
        for (size_t i = 0; i < out.size(); ++i) {
            const test::ShootClip& clip = *clips[i];
            double inside = 0;
            if (clip.trueLabel) {
                double from = clip.masterOffset, to = clip.masterOffset + clip.duration;
                inside = std::max(0.0, std::min(to, recorder.description.to) - std::max(from, recorder.description.from)) /
                         clip.duration;
            }
            trials.push_back({recorder.description.name, &clip, inside, out[i]});
        }
    }
    return trials;
}

std::unique_ptr<Sweep> runSweep(const SweepPlan& plan)
{
    auto sweep = std::make_unique<Sweep>();
    test::SessionShootOptions o;
    o.seed = plan.seed;
    o.programSeconds = plan.programSeconds;
    o.otherSeconds = plan.otherSeconds;
    o.dayStart = 36000 - plan.recorders.front().from;
    for (const RecorderPlan& r : plan.recorders)
        o.recorders.push_back(test::SessionRecorderSpec::boomAndLav(r.name, r.from, r.to));
    auto add = [&](const std::string& camera, const std::string& name, SessionClipKind kind, const ClipPlan& c) {
        test::SessionClipSpec spec;
        spec.camera = camera;
        spec.name = name + (c.mp4 ? ".mp4" : ".mov");
        spec.kind = kind;
        spec.rate = c.rate;
        spec.seconds = c.seconds;
        spec.snrDb = c.snrDb;
        if (kind == SessionClipKind::notInMaster)
            spec.otherFrom = c.at;
        else
            spec.from = c.at;
        o.clips.push_back(spec);
    };
    for (size_t i = 0; i < plan.strangers.size(); ++i)
        add("Elsewhere", "S" + text::padded(int(i + 1), 2), SessionClipKind::notInMaster, plan.strangers[i]);
    for (size_t i = 0; i < plan.trueClips.size(); ++i)
        add("CamA", "T" + text::padded(int(i + 1), 2), SessionClipKind::normal, plan.trueClips[i]);
    for (size_t i = 0; i < plan.shortStrangers.size(); ++i)
        add("Elsewhere", "S" + text::padded(int(plan.strangers.size() + i + 1), 2), SessionClipKind::notInMaster,
            plan.shortStrangers[i]);
    for (size_t i = 0; i < plan.shortTrueClips.size(); ++i)
        add("CamA", "T" + text::padded(int(plan.trueClips.size() + i + 1), 2), SessionClipKind::normal,
            plan.shortTrueClips[i]);
    sweep->shoot = test::generateSessionShoot(sweep->dir.path() / "shoot", o);

    sweep->probed = test::probeInOrder(sweep->shoot.clips, 4);
    sweep->trials = analyse(*sweep, StampSettings{});
    return sweep;
}

// What every sweep must show: nothing the master never heard is Ready (nor
// shown with a confidence that would pass), and everything Ready sits at its
// true place. Clips mostly inside a master are Ready there. Returns the
// number of clips tried against a master that never heard them.
size_t expectSound(const Sweep& sweep, const std::string& what)
{
    const double threshold = StampSettings{}.threshold;
    size_t unheard = 0;
    const Trial* highest = nullptr;
    for (const Trial& t : sweep.trials) {
        SCOPED_TRACE(t.master + " " + t.clip->name);
        const ClipResult& r = t.row;
        EXPECT_NE(r.status, Status::failed) << r.note;
        if (r.status == Status::matched && !t.clip->trueStart) {
            ADD_FAILURE() << "sound nobody recorded is Ready at " << r.offsetInMaster.value_or(0) << " s, "
                          << r.confidence << ", psr " << r.psr << ": " << r.note;
        } else if (r.status == Status::matched) {
            EXPECT_EQ(r.proposed, t.clip->trueStart) << (r.proposed ? r.proposed->description() : "no proposal");
        }
        if (t.inside == 0) {
            ++unheard;
            EXPECT_NE(r.status, Status::matched);
            EXPECT_FALSE(r.selected);
            EXPECT_LT(r.confidence, threshold) << r.note;
            if (!highest || r.confidence > highest->row.confidence)
                highest = &t;
        }
        // One window of the clip lies at least half inside: it is found.
        if (t.inside >= 0.55) {
            EXPECT_EQ(r.status, Status::matched) << r.note << " (" << r.confidence << ", psr " << r.psr << ")";
            EXPECT_TRUE(r.selected);
        }
    }
    if (highest)
        std::cout << what << ": " << unheard << " clips tried against a master that never heard them, none Ready;"
                  << " highest confidence " << text::fixed(highest->row.confidence * 100, 1) << " % ("
                  << highest->clip->name << " on " << highest->master << ": " << highest->row.note << ")\n";
    return unheard;
}

// The fixed set run in every test run: one program (seed 7), a recorder that
// stops mid-sentence after 75.7 s (where chance hits of a stranger's sound
// gather), another of a minute and one of three minutes that start and stop
// mid-sentence. Strangers of 5 to 12 s and one of 30 s; true clips at and
// across the masters' ends.
SweepPlan fixedPlan()
{
    SweepPlan p;
    p.seed = 7;
    p.programSeconds = 210;
    p.otherSeconds = 60;
    p.recorders = {{"Short", 0, 75.7}, {"Middle", 100, 162}, {"Long", 20, 200}};
    const FrameRate r2398 = kRates[0], r25 = kRates[1], r2997 = kRates[2];
    p.strangers = {
        {7.6, r2398, true, 6},   {7.6, r2398, true, 26},  {7.6, r2398, true, 32},  {5.0, r25, false, 1},
        {5.6, r2997, true, 40},  {6.2, r2398, false, 12}, {8.4, r25, true, 18},    {9.1, r2997, false, 45},
        {10.0, r2398, true, 2},  {11.3, r25, false, 30},  {12.0, r2997, true, 47}, {6.8, r25, true, 22},
        {30.0, r2997, false, 9},
    };
    p.trueClips = {
        {6.0, r25, true, 1},      // Short: at its start
        {6.7, r2398, false, 69},  // Short: up to its last frame
        {8.0, r2997, true, 71},   // Short: 3.3 s past its end
        {30.0, r25, false, 62},   // Short: more than half past its end
        {12.0, r2398, true, 16},  // Long: 4 s before its start
        {7.0, r2997, false, 192}, // Long: up to a second before its end
        {40.0, r25, true, 176},   // Long: 16 s past its end
        {9.0, r2398, true, 120},  // Middle and Long: inside
    };
    // Inserts and cutaways: 2 to 4 s of speech at 24 dB down to -12 dB over
    // the camera's hiss, and strangers of the same lengths.
    p.shortStrangers = {
        {2.2, r25, true, 3, 6},     {2.6, r2997, false, 14, 0},  {3.0, r2398, true, 25, 18},
        {3.4, r25, false, 36, -6},  {3.8, r2997, true, 50, 24},  {2.4, r2398, false, 41, 12},
        {3.2, r25, true, 8, -12},   {2.9, r2997, true, 53, 6},
    };
    p.shortTrueClips = {
        {2.2, r25, true, 30, 6},     {2.6, r2997, false, 44, 0},  {3.0, r2398, true, 108, 18},
        {3.4, r25, false, 131, -6},  {3.8, r2997, true, 150, 24}, {2.4, r2398, false, 55, 12},
        {3.2, r25, true, 85, -12},   {2.9, r2997, true, 178, -6}, {2.3, r2398, true, 63, -6},
        {3.6, r25, false, 26, -12},  {2.7, r25, true, 47, -16},   {3.3, r2997, false, 122, -18},
        {2.5, r2398, true, 170, -16}, {3.7, r25, true, 140, -20}, {2.4, r2997, true, 12, -18},
        {3.0, r2398, false, 58, -20},
    };
    return p;
}

// Further seeds with clips at random: the same kinds of masters, and once a
// master of ten minutes.
SweepPlan randomPlan(uint32_t seed)
{
    SweepPlan p;
    p.seed = seed;
    std::mt19937_64 rng(seed * 7919);
    std::uniform_real_distribution<double> u(0, 1);
    const double shortEnd = std::round((60 + u(rng) * 25) * 10) / 10;
    const double longEnd = seed % 3 == 0 ? 620 : 300;
    p.programSeconds = longEnd + 10;
    p.otherSeconds = 150;
    p.recorders = {{"Short", 0, shortEnd}, {"Middle", 100, 100 + std::round(55 + u(rng) * 20)}, {"Long", 20, longEnd}};
    for (int i = 0; i < 30; ++i) {
        const bool isLong = i % 6 == 5;
        const double seconds = isLong ? std::round(20 + u(rng) * 50) : std::round((5 + u(rng) * 7) * 10) / 10;
        p.strangers.push_back({seconds, kRates[i % 3], i % 2 == 0, std::floor(u(rng) * (p.otherSeconds - seconds - 1))});
    }
    for (int i = 0; i < 10; ++i) {
        const bool isLong = i % 4 == 3;
        const double seconds = isLong ? std::round(20 + u(rng) * 30) : std::round((5 + u(rng) * 7) * 10) / 10;
        const RecorderPlan& r = p.recorders[size_t(i) % 3];
        double at = 0;
        switch (i % 5) {
        case 0: at = std::ceil(r.from); break;
        case 1: at = std::floor(r.to - seconds); break;
        case 2: at = std::floor(r.to - seconds * 0.6); break; // 40 % past its end
        case 3: at = std::max(0.0, std::ceil(r.from - seconds * 0.3)); break;
        default: at = std::floor(r.from + u(rng) * (r.to - r.from - seconds)); break;
        }
        p.trueClips.push_back({seconds, kRates[size_t(i) % 3], i % 2 == 1, at});
    }
    return p;
}

const Sweep& fixedSweep()
{
    static std::unique_ptr<Sweep> sweep = runSweep(fixedPlan());
    return *sweep;
}

const Trial& trial(const Sweep& sweep, const std::string& master, const std::string& clip)
{
    for (const Trial& t : sweep.trials)
        if (t.master == master && t.clip->name == clip)
            return t;
    throw std::runtime_error("no trial " + master + " " + clip);
}

TEST(EngineStrangers, SoundTheRecorderNeverHeardIsNeverReady)
{
    const Sweep& sweep = fixedSweep();
    EXPECT_GE(expectSound(sweep, "Fixed set"), 40u);

    // A stranger whose best hit hangs past the short master's end is left in
    // honest doubt, with the reason.
    const ClipResult& edge = trial(sweep, "Short", "S01.mp4").row;
    EXPECT_EQ(edge.status, Status::low);
    EXPECT_EQ(edge.agreeing, 1);
    EXPECT_EQ(edge.note, "Only one audio window found this place, too faintly to trust — no reliable match");
}

TEST(EngineStrangers, ClipsCutFromTheProgramAreReadyAtTheirPlace)
{
    const Sweep& sweep = fixedSweep();
    struct Case {
        const char* master;
        const char* clip;
        const char* note; // part of the note
    };
    const Case cases[] = {
        {"Short", "T01.mp4", ""},
        {"Short", "T02.mov", ""},
        {"Short", "T03.mp4", "Camera kept rolling after the master audio stopped"},
        {"Long", "T05.mp4", "Camera rolled 4.0 s before the master audio started"},
        {"Long", "T06.mov", ""},
        {"Long", "T07.mp4", "Camera kept rolling after the master audio stopped"},
        {"Middle", "T08.mp4", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.master) + " " + c.clip);
        const Trial& t = trial(sweep, c.master, c.clip);
        ASSERT_EQ(t.row.status, Status::matched) << t.row.note;
        EXPECT_EQ(t.row.proposed, t.clip->trueStart);
        EXPECT_NE(t.row.note.find(c.note), std::string::npos) << t.row.note;
    }
    // Most of it lies past the master's end: the part inside is checked on
    // its own before the clip is trusted.
    const Trial& beyond = trial(sweep, "Short", "T04.mov");
    ASSERT_LT(beyond.inside, 0.5);
    ASSERT_EQ(beyond.row.status, Status::matched) << beyond.row.note;
    EXPECT_EQ(beyond.row.proposed, beyond.clip->trueStart);
    EXPECT_NE(beyond.row.note.find("targeted checks"), std::string::npos) << beyond.row.note;
}

// Inserts and cutaways of 2 to 4 s get no targeted checks. Where their one
// window found the place without standing out clearly (psr under 3), the
// parts of their sound confirm it; sound the master never heard is told
// that it is too short to confirm the place its window found.
TEST(EngineStrangers, ShortClipsAreConfirmedByThePartsOfTheirSound)
{
    const Sweep& sweep = fixedSweep();
    size_t heard = 0, confirmedByParts = 0, unheard = 0;
    for (const Trial& t : sweep.trials) {
        if (t.clip->duration >= Engine::kShortestChecked)
            continue;
        SCOPED_TRACE(t.master + " " + t.clip->name);
        const ClipResult& r = t.row;
        if (t.inside > 0.999) {
            ++heard;
            ASSERT_EQ(r.status, Status::matched) << r.note << " (" << r.confidence << ", psr " << r.psr << ")";
            EXPECT_EQ(r.proposed, t.clip->trueStart);
            EXPECT_EQ(r.agreeing, 1);
            if (r.psr < Engine::kAgreeingPsr) {
                ++confirmedByParts;
                EXPECT_NE(r.note.find("Confirmed by both parts of its sound"), std::string::npos) << r.note;
                const double own = std::clamp(r.psr - 1.15, 0.0, 1.0);
                EXPECT_DOUBLE_EQ(r.confidence, std::max(Engine::kPartsConfidence, own));
            }
        } else if (t.inside == 0) {
            ++unheard;
            EXPECT_EQ(r.status, Status::low);
            EXPECT_EQ(r.note.rfind("Only ", 0), 0u) << r.note;
            EXPECT_TRUE(r.note.ends_with(" s of sound, too short to confirm this place — no reliable match")) << r.note;
        }
    }
    EXPECT_GE(heard, 15u);
    EXPECT_GE(unheard, 30u);
    // Continuous speech is found clearly down to -20 dB, nearly always: one
    // clip needs its parts (dialogue, with room between the lines, needs
    // them far more often; see EngineShortClips).
    EXPECT_GE(confirmedByParts, 1u);
}

// A lowered threshold (8 %) lets no lone window through that was found
// faintly and left unconfirmed: the doubt halves its confidence, and an
// unconfirmed placement is low whatever the threshold, even where its halved
// confidence reaches the threshold. Short true clips are still Ready at
// their place.
TEST(EngineStrangers, ALoweredThresholdLetsNoUnconfirmedWindowThrough)
{
    const Sweep& sweep = fixedSweep();
    StampSettings settings;
    settings.threshold = 0.08;
    const std::vector<Trial> trials = analyse(sweep, settings, [](const test::ShootClip& c) {
        return !c.trueLabel || c.duration < Engine::kShortestChecked;
    });
    size_t onlyUnconfirmed = 0;
    for (const Trial& t : trials) {
        SCOPED_TRACE(t.master + " " + t.clip->name);
        const ClipResult& r = t.row;
        if (t.inside == 0) {
            EXPECT_NE(r.status, Status::matched) << r.confidence << ": " << r.note;
            EXPECT_FALSE(r.selected);
            // Confident enough for the threshold, kept back only because
            // nothing confirmed the place.
            if (r.agreeing == 1 && r.confidence >= settings.threshold)
                ++onlyUnconfirmed;
        } else if (t.inside > 0.999) {
            EXPECT_EQ(r.status, Status::matched) << r.note;
            EXPECT_EQ(r.proposed, t.clip->trueStart);
        }
    }
    EXPECT_GE(onlyUnconfirmed, 2u) << "unconfirmed lone windows the lowered threshold would pass";
}

TEST(EngineStrangers, NoneIsReadyInTheWiderSweep)
{
    if (!std::getenv("KN_STRANGER_SWEEP"))
        GTEST_SKIP() << "set KN_STRANGER_SWEEP to run it";
    size_t unheard = 0;
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(seed);
        std::unique_ptr<Sweep> sweep = runSweep(randomPlan(seed));
        unheard += expectSound(*sweep, "Seed " + std::to_string(seed));
    }
    std::cout << "Wider sweep: " << unheard << " clips tried against a master that never heard them\n";
}

} // namespace
} // namespace kn
