// Short clips cut from dialogue as it falls: how the engine does with true
// clips of 2 to 4 s whose words fill the clip, sit in one half of it or last
// under a second, beside strangers of the same lengths holding as much
// speech (the same voices saying other words, or with --retakes other takes
// of the program's own lines).
//
// Generates, per seed, a program of dialogue (lines of 3 to 10 words with
// pauses of 0.8 to 3.3 s) that one recorder heard whole, true clips at random
// places and SNRs from -10 to +20 dB, and for each a stranger of its length
// cut where the other speech holds as much speech (within 0.15 s); runs the
// engine with its default settings and tells its verdicts by how much speech
// the clip holds:
//
//     short_speech_bench [--seeds 4] [--first 1] [--program 600] [--clips 60] [--retakes] [--csv out.csv]
//
// Printed per group: true clips proposed at their exact place, Ready there,
// left Low there, placed elsewhere or not at all, Ready at a wrong place;
// strangers tried, Ready, the highest confidence one reached. For the clips
// too short for the targeted checks whose one window stood out under a peak
// ratio of 3, it also shows what the two halves of the window's sound (the
// rule before: each more than a second, searched within 1 s) and the two
// parts of it that carry sound (Engine::soundParts, searched as the engine
// searches them) found at the window's place, and, for strangers, how close
// their parts came to confirming it. Four seeds of 60 clips take about five
// minutes of four cores.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "core/io/ProcessorCount.h"
#include "core/matching/Engine.h"
#include "core/matching/LocalSearch.h"
#include "core/media/CameraAudio.h"
#include "core/media/CameraProbe.h"
#include "core/text/Format.h"
#include "support/ProbedClips.h"
#include "support/ShootGenerator.h"
#include "support/TempDir.h"

using namespace kn;
using Clock = std::chrono::steady_clock;

namespace {

const double kSnrs[] = {-10, -5, 0, 5, 10, 15, 20};
const FrameRate kRates[] = {{24000, 1001}, {25, 1}, {30000, 1001}};

// The groups by seconds of speech in the clip.
enum Group { fills, oneToTwo, underOne };
const Group kGroups[] = {fills, oneToTwo, underOne};

const char* groupName(Group g)
{
    switch (g) {
    case fills: return "2 s or more";
    case oneToTwo: return "1 to 2 s";
    case underOne: return "under 1 s";
    }
    return "";
}

Group groupOf(double speech)
{
    return speech >= 2 ? fills : speech >= 1 ? oneToTwo : underOne;
}

// What two pieces of a window's sound found, each searched on its own near
// where the window's best hit puts it.
struct PiecesCheck {
    bool tried = false;
    bool confirms = false;
    double lowerPsr = std::nan("");          // the lower of the two peak ratios
    double largerDeviationMs = std::nan(""); // the farther of the two from the place
};

struct Trial {
    uint32_t seed = 0;
    std::string clip;
    bool isTrue = false;
    double seconds = 0, snr = 0, speech = 0, weakerHalf = 0;
    ClipResult row;
    double errorFrames = std::nan("");             // the engine's proposal against the truth
    double psr = std::nan(""), hitErrorFrames = std::nan(""); // the window's best hit
    PiecesCheck halves, parts;
};

PiecesCheck checkPieces(const std::vector<std::pair<size_t, size_t>>& pieces, std::span<const float> sound,
                        std::span<const float> audio, double at, double rate, bool asParts)
{
    PiecesCheck c;
    c.tried = true;
    c.confirms = true;
    c.lowerPsr = 1e9;
    c.largerDeviationMs = 0;
    for (const auto& [from, count] : pieces) {
        const double expected = at + double(from);
        const auto piece = sound.subspan(from, count);
        const auto found = asParts ? LocalSearch::searchPiece(piece, audio, expected, Engine::kPartRadius, rate,
                                                              Engine::kShortestPart)
                                   : LocalSearch::search(piece, audio, expected, 1.0, rate);
        c.confirms = c.confirms && Engine::partConfirms(found, expected, rate);
        c.lowerPsr = std::min(c.lowerPsr, found ? found->psr : 0.0);
        c.largerDeviationMs =
            std::max(c.largerDeviationMs, found ? std::fabs(found->position - expected) / rate * 1000 : 1e9);
    }
    return c;
}

std::string number(double v, int decimals)
{
    return std::isnan(v) ? "" : text::fixed(v, decimals);
}

std::string statusText(ClipResult::Status s)
{
    switch (s) {
    case ClipResult::Status::matched: return "Ready";
    case ClipResult::Status::low: return "Low";
    case ClipResult::Status::noMatch: return "NoMatch";
    case ClipResult::Status::failed: return "Error";
    default: return "Other";
    }
}

std::vector<Trial> runSeed(uint32_t seed, double programSeconds, int clips, bool retakes, int cores)
{
    test::SessionShootOptions o;
    o.seed = seed;
    o.programSeconds = programSeconds;
    o.otherSeconds = std::max(150.0, programSeconds / 3);
    o.otherRetakes = retakes;
    o.delivery = {3, 8, 0.8, 2.5};
    o.dayStart = 36000;
    o.jobs = cores;
    o.recorders.push_back(test::SessionRecorderSpec::boomAndLav("Long", 0, programSeconds));
    // What each clip was made with: its SNR and how much speech it holds.
    struct Made {
        double snr = 0, speech = 0, weakerHalf = 0;
    };
    std::map<std::string, Made> madeFor;
    auto note = [&](const test::SessionClipSpec& c, const std::vector<test::SpeechSpan>& words, double from) {
        const double mid = from + c.seconds / 2, to = from + c.seconds;
        madeFor[c.name] = {c.snrDb, test::SessionSpeech::within(words, from, to),
                           std::min(test::SessionSpeech::within(words, from, mid),
                                    test::SessionSpeech::within(words, mid, to))};
    };
    o.placeByWords = [&](const test::SessionSpeech& words, test::SessionShootOptions& placed) {
        std::mt19937_64 rng(seed * 7717ull);
        std::uniform_real_distribution<double> u(0, 1);
        for (int i = 0; i < clips; ++i) {
            test::SessionClipSpec t;
            t.camera = "CamA";
            t.kind = test::SessionClipKind::normal;
            t.rate = kRates[size_t(i) % 3];
            t.seconds = std::round((2.1 + u(rng) * 1.9) * 10) / 10;
            t.snrDb = kSnrs[size_t(i) % std::size(kSnrs)];
            t.from = std::floor((1 + u(rng) * (programSeconds - t.seconds - 2)) * 100) / 100;
            t.name = "T" + text::padded(i + 1, 3) + (i % 2 == 0 ? ".mp4" : ".mov");
            const double speech = test::SessionSpeech::within(words.program, t.from, t.from + t.seconds);
            test::SessionClipSpec s = t;
            s.camera = "Elsewhere";
            s.kind = test::SessionClipKind::notInMaster;
            s.name = "S" + text::padded(i + 1, 3) + (i % 2 == 0 ? ".mov" : ".mp4");
            s.snrDb = kSnrs[size_t(i + 3) % std::size(kSnrs)];
            double best = 0, bestGap = 1e9;
            for (int tries = 0; tries < 4000 && bestGap > 0.15; ++tries) {
                const double at = std::floor(u(rng) * (o.otherSeconds - s.seconds - 1) * 100) / 100;
                const double gap = std::fabs(test::SessionSpeech::within(words.other, at, at + s.seconds) - speech);
                if (gap < bestGap) {
                    bestGap = gap;
                    best = at;
                }
            }
            s.otherFrom = best;
            note(t, words.program, t.from);
            note(s, words.other, best);
            placed.clips.push_back(t);
            placed.clips.push_back(s);
        }
    };

    test::TempDir dir;
    const test::SessionShoot shoot = test::generateSessionShoot(dir.path() / "shoot", o);
    const std::vector<ClipResult> rows = test::probeInOrder(shoot.clips, cores);

    auto engine = Engine::init(StampSettings{});
    engine->loadMasters({shoot.recorders.front().path}, FrameRate{25, 1});
    const std::vector<ClipResult> out = engine->run(rows);
    const MasterIndex& index = *engine->index;
    const double R = index.workingRate();
    const std::vector<float>& audio = engine->timeline.segments.front()->audio;

    std::vector<Trial> trials;
    for (size_t i = 0; i < out.size(); ++i) {
        const test::ShootClip& clip = shoot.clips[i];
        Trial t;
        t.seed = seed;
        t.clip = clip.name;
        t.isTrue = clip.trueLabel.has_value();
        t.seconds = clip.duration;
        t.row = out[i];
        const Made& made = madeFor.at(clip.name);
        t.snr = made.snr;
        t.speech = made.speech;
        t.weakerHalf = made.weakerHalf;
        const double fps = clip.rate.fps();
        if (t.isTrue && t.row.offsetInMaster)
            t.errorFrames = (*t.row.offsetInMaster - clip.masterOffset) * fps;

        const CameraProbe probe = CameraProbe::probe(clip.path);
        const auto plan = Engine::planWindows(probe.duration, probe.audioStart, engine->settings.windowSeconds);
        if (plan.size() != 1 || !Engine::isTooShortToCheck(probe.duration - probe.audioStart)) {
            trials.push_back(t);
            continue;
        }
        const CameraAudio::MonoSound sound =
            CameraAudio::loadMono(clip.path, plan.front().start, plan.front().length, R);
        const auto n = static_cast<double>(sound.samples.size());
        std::vector<MasterIndex::Hit> hits;
        for (const MasterIndex::Hit& h : index.search(sound.samples, cores, 5, [] { return false; }))
            if (std::min(h.position + n, double(audio.size())) - std::max(h.position, 0.0) >= 0.5 * n)
                hits.push_back(h);
        if (hits.empty()) {
            trials.push_back(t);
            continue;
        }
        const MasterIndex::Hit& best = hits.front();
        t.psr = best.psr;
        if (t.isTrue)
            t.hitErrorFrames = ((best.position / R + probe.videoStart - sound.start) - clip.masterOffset) * fps;
        if (best.psr < Engine::kAgreeingPsr) {
            std::span<const float> all(sound.samples);
            const size_t shortest = size_t(R) + 1, half = std::min(all.size(), std::max(all.size() / 2, shortest));
            t.halves = checkPieces({{0, half}, {all.size() - half, half}}, all, audio, best.position, R, false);
            if (const auto parts = Engine::soundParts(all, R))
                t.parts = checkPieces({parts->first, parts->second}, all, audio, best.position, R, true);
        }
        trials.push_back(t);
    }
    return trials;
}

void writeCsv(const std::vector<Trial>& trials, const std::string& file)
{
    std::ofstream out(file);
    out << "seed,clip,true,seconds,snr,speech,weakerHalf,status,confidence,rowPsr,agreeing,errorFrames,psr,"
           "hitErrorFrames,halvesConfirm,halvesPsr,halvesDevMs,partsConfirm,partsPsr,partsDevMs,note\n";
    for (const Trial& t : trials) {
        out << t.seed << ',' << t.clip << ',' << (t.isTrue ? 1 : 0) << ',' << number(t.seconds, 1) << ','
            << number(t.snr, 0) << ',' << number(t.speech, 2) << ',' << number(t.weakerHalf, 2) << ','
            << statusText(t.row.status) << ',' << number(t.row.confidence, 3) << ',' << number(t.row.psr, 3) << ','
            << t.row.agreeing << ',' << number(t.errorFrames, 3) << ',' << number(t.psr, 3) << ','
            << number(t.hitErrorFrames, 3);
        for (const PiecesCheck* c : {&t.halves, &t.parts})
            out << ',' << (c->tried ? (c->confirms ? "1" : "0") : "") << ',' << number(c->lowerPsr, 3) << ','
                << number(c->largerDeviationMs, 3);
        std::string note = t.row.note;
        std::replace(note.begin(), note.end(), '"', '\'');
        out << ",\"" << note << "\"\n";
    }
}

std::string share(size_t part, size_t whole)
{
    return std::to_string(part) + " of " + std::to_string(whole);
}

bool isReady(const Trial& t)
{
    return t.row.status == ClipResult::Status::matched;
}

// Proposed at the right frame.
bool atPlace(const Trial& t)
{
    return !std::isnan(t.errorFrames) && std::fabs(t.errorFrames) < 0.5;
}

void summarise(const std::vector<Trial>& trials)
{
    std::printf("\nTrue clips of 2 to 4 s by the speech they hold\n");
    std::printf("%-12s %6s %10s %12s %10s %16s %16s\n", "speech", "clips", "at place", "Ready there", "Low there",
                "elsewhere/none", "Ready elsewhere");
    size_t allAt = 0, allReady = 0;
    for (Group g : kGroups) {
        size_t n = 0, at = 0, ready = 0, low = 0, elsewhere = 0, wrong = 0;
        for (const Trial& t : trials) {
            if (!t.isTrue || groupOf(t.speech) != g)
                continue;
            ++n;
            at += atPlace(t);
            ready += atPlace(t) && isReady(t);
            low += atPlace(t) && !isReady(t);
            elsewhere += !atPlace(t);
            wrong += !atPlace(t) && isReady(t);
        }
        allAt += at;
        allReady += ready;
        std::printf("%-12s %6zu %10zu %12zu %10zu %16zu %16zu\n", groupName(g), n, at, ready, low, elsewhere, wrong);
    }
    std::printf("Ready of those proposed at their exact place: %s (%.0f %%)\n", share(allReady, allAt).c_str(),
                allAt ? 100.0 * double(allReady) / double(allAt) : 0.0);

    size_t strangers = 0, strangersReady = 0;
    const Trial* highest = nullptr;
    for (const Trial& t : trials) {
        if (t.isTrue)
            continue;
        ++strangers;
        strangersReady += isReady(t);
        if (!highest || t.row.confidence > highest->row.confidence)
            highest = &t;
    }
    std::printf("strangers: %s Ready", share(strangersReady, strangers).c_str());
    if (highest)
        std::printf("; highest confidence %.1f %% (%s, seed %u: %s)", highest->row.confidence * 100,
                    highest->clip.c_str(), highest->seed, highest->row.note.c_str());
    std::printf("\n");

    std::printf("\nWindows under psr 3 of clips too short for the targeted checks\n");
    for (Group g : kGroups) {
        size_t n = 0, halves = 0, parts = 0;
        for (const Trial& t : trials)
            if (t.isTrue && t.halves.tried && groupOf(t.speech) == g && std::fabs(t.hitErrorFrames) < 0.5) {
                ++n;
                halves += t.halves.confirms;
                parts += t.parts.confirms;
            }
        std::printf("  true, at their place, speech %-12s %4zu: both halves confirm %4zu, both parts %4zu\n",
                    groupName(g), n, halves, parts);
    }
    size_t n = 0, halves = 0, parts = 0, bothNear = 0;
    double nearest = 0;
    for (const Trial& t : trials) {
        if (t.isTrue || !t.halves.tried)
            continue;
        ++n;
        halves += t.halves.confirms;
        parts += t.parts.confirms;
        if (t.parts.tried && t.parts.largerDeviationMs <= 1000 * Engine::kPartTolerance) {
            ++bothNear;
            nearest = std::max(nearest, t.parts.lowerPsr);
        }
    }
    std::printf("  strangers %zu: both halves confirm %zu, both parts %zu; both parts within %.0f ms of the place "
                "%zu, their highest lower psr %.2f\n",
                n, halves, parts, 1000 * Engine::kPartTolerance, bothNear, nearest);
}

} // namespace

int main(int argc, char** argv)
{
    int seeds = 4, clips = 60;
    uint32_t first = 1;
    double program = 600;
    std::string csv;
    bool retakes = false;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--retakes") {
            retakes = true;
            continue;
        }
        if (i + 1 >= argc)
            break;
        const std::string value = argv[++i];
        if (flag == "--seeds")
            seeds = std::stoi(value);
        else if (flag == "--first")
            first = uint32_t(std::stoul(value));
        else if (flag == "--program")
            program = std::stod(value);
        else if (flag == "--clips")
            clips = std::stoi(value);
        else if (flag == "--csv")
            csv = value;
    }
    const int cores = activeProcessorCount();
    std::vector<Trial> trials;
    const auto start = Clock::now();
    for (int s = 0; s < seeds; ++s) {
        const uint32_t seed = first + uint32_t(s);
        std::vector<Trial> more = runSeed(seed, program, clips, retakes, cores);
        std::printf("seed %u: %zu trials (%.0f s so far)\n", seed, more.size(),
                    std::chrono::duration<double>(Clock::now() - start).count());
        std::fflush(stdout);
        trials.insert(trials.end(), more.begin(), more.end());
    }
    if (!csv.empty())
        writeCsv(trials, csv);
    summarise(trials);
    return 0;
}
