// Short clips and strangers: how far the evidence of a clip too short for
// the targeted checks (under 4 s of sound) tells a true clip from sound the
// recorder never heard; the figures behind the rule that the two parts of
// such a clip's sound that carry it must each find its place again
// (Engine::soundParts, Engine::partConfirms).
//
// Generates shoots of speech (one program per seed; a recorder over all of
// it, one that stops mid-sentence after about a minute and one over a middle
// stretch), true clips of 2 to 6 s at random places and twice as many
// strangers of the same lengths (the same voices saying other words), each
// at SNRs from -12 to 24 dB, runs the engine with its default settings on
// each recorder alone, and for every clip measures what its one window
// gives: the index hit's peak ratio and z, its error against the truth in
// frames, a check of the clip's whole sound at that place (the local
// correlation within 1 s: its r, its peak ratio and how far its peak lies
// from the index hit), the same for each part of the sound that carries it
// (within 0.3 s, as the engine searches them), and, as a reference, the
// whole-sound check at the window's second-best place.
//
//     short_clip_bench [--seeds 6] [--first 1] [--program 720] [--retakes] [--csv trials.csv]
//
// With --retakes the strangers are other takes of the program's own lines
// (the same words and voices at another pace and pitch) instead of other words.
//
// Prints the engine's verdicts by kind, length and SNR (and how many were
// Ready only through their parts), the highest confidence any stranger
// reached, and the evidence's ranges per kind; the CSV holds one line per
// clip and master for a closer look. Ten seeds take about 15 minutes of 8 cores.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <tuple>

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

const double kLengths[] = {2.1, 2.5, 3.0, 3.5, 4.0, 5.0, 6.0};
const double kSnrs[] = {-12, -6, 0, 6, 12, 18, 24};
const FrameRate kRates[] = {{24000, 1001}, {25, 1}, {30000, 1001}};

// What one window of a clip gives at one place of the master.
struct LocalCheck {
    double r = std::nan(""), psr = std::nan(""), deviationMs = std::nan("");
};

struct Trial {
    uint32_t seed = 0;
    std::string master, clip;
    bool isTrue = false;
    double inside = 0; // share of the clip's sound the master heard
    double seconds = 0, snr = 0;
    ClipResult row;
    double errorFrames = std::nan(""); // the engine's proposal against the truth
    // The window's best and second-best hit that hang at most half outside.
    double psr = std::nan(""), z = std::nan(""), hitErrorFrames = std::nan(""), psr2 = std::nan("");
    LocalCheck whole, first, second, atSecondHit;
    bool partsConfirm = false; // both parts pass Engine::partConfirms
};

LocalCheck localCheck(std::span<const float> samples, std::span<const float> audio, double expected, double rate,
                      double radius = 1.0)
{
    LocalCheck c;
    auto found = LocalSearch::searchPiece(samples, audio, expected, radius, rate, Engine::kShortestPart);
    if (found) {
        c.r = found->r;
        c.psr = found->psr;
        c.deviationMs = (found->position - expected) / rate * 1000;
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

std::vector<Trial> runSeed(uint32_t seed, double programSeconds, bool retakes, int cores)
{
    std::mt19937_64 rng(seed * 104729ull);
    std::uniform_real_distribution<double> u(0, 1);
    test::SessionShootOptions o;
    o.seed = seed;
    o.programSeconds = programSeconds;
    o.otherSeconds = 150;
    o.otherRetakes = retakes;
    o.dayStart = 36000;
    o.jobs = cores;
    const double shortEnd = std::round((60 + u(rng) * 25) * 10) / 10;
    const double middleFrom = std::round(programSeconds * 0.4), middleTo = middleFrom + std::round(60 + u(rng) * 40);
    const std::tuple<const char*, double, double> recorders[] = {
        {"Long", 0, programSeconds}, {"Short", 0, shortEnd}, {"Middle", middleFrom, middleTo}};
    for (auto [name, from, to] : recorders)
        o.recorders.push_back(test::SessionRecorderSpec::boomAndLav(name, from, to));
    // Per length and SNR one true clip and two strangers; containers and
    // rates vary along the list.
    int n = 0;
    for (double seconds : kLengths)
        for (double snr : kSnrs)
            for (int kind = 0; kind < 3; ++kind, ++n) {
                const bool stranger = kind > 0;
                test::SessionClipSpec c;
                c.camera = stranger ? "Elsewhere" : "CamA";
                const bool mp4 = (n / 3 + kind) % 2 == 0;
                c.name = (stranger ? "S" : "T") + text::padded(n + 1, 3) + (mp4 ? ".mp4" : ".mov");
                c.kind = stranger ? test::SessionClipKind::notInMaster : test::SessionClipKind::normal;
                c.rate = kRates[size_t(n + int(seed)) % 3];
                c.seconds = seconds;
                c.snrDb = snr;
                if (stranger)
                    c.otherFrom = std::floor(u(rng) * (o.otherSeconds - seconds - 1) * 10) / 10;
                else
                    c.from = std::floor((1 + u(rng) * (programSeconds - seconds - 2)) * 10) / 10;
                o.clips.push_back(c);
            }

    test::TempDir dir;
    const test::SessionShoot shoot = test::generateSessionShoot(dir.path() / "shoot", o);
    const std::vector<ClipResult> rows = test::probeInOrder(shoot.clips, cores);

    std::vector<Trial> trials;
    for (const auto& recorder : shoot.recorders) {
        auto engine = Engine::init(StampSettings{});
        engine->loadMasters({recorder.path}, FrameRate{25, 1});
        const std::vector<ClipResult> out = engine->run(rows);
        const MasterIndex& index = *engine->index;
        const double R = index.workingRate();
        const std::vector<float>& audio = engine->timeline.segments.front()->audio;
        for (size_t i = 0; i < out.size(); ++i) {
            const test::ShootClip& clip = shoot.clips[i];
            Trial t;
            t.seed = seed;
            t.master = recorder.description.name;
            t.clip = clip.name;
            t.isTrue = clip.trueLabel.has_value();
            t.seconds = clip.duration;
            t.snr = o.clips[i].snrDb;
            t.row = out[i];
            const double fps = clip.rate.fps();
            // Seconds of the segment at the clip's first frame, when it is there.
            const double truth = clip.masterOffset - recorder.description.from;
            if (t.isTrue) {
                const double from = clip.masterOffset, to = clip.masterOffset + clip.duration;
                t.inside = std::max(0.0, std::min(to, recorder.description.to) - std::max(from, recorder.description.from)) /
                           clip.duration;
                if (t.row.offsetInMaster)
                    t.errorFrames = (*t.row.offsetInMaster - truth) * fps;
            }

            const CameraProbe probe = CameraProbe::probe(clip.path);
            const auto plan = Engine::planWindows(probe.duration, probe.audioStart, engine->settings.windowSeconds);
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
            t.z = best.z;
            if (t.isTrue)
                t.hitErrorFrames = ((best.position / R + probe.videoStart - sound.start) - truth) * fps;
            std::span<const float> all(sound.samples);
            t.whole = localCheck(all, audio, best.position, R);
            if (const auto parts = Engine::soundParts(all, R)) {
                const auto [first, second] = *parts;
                t.first = localCheck(all.subspan(first.first, first.second), audio,
                                     best.position + double(first.first), R, Engine::kPartRadius);
                t.second = localCheck(all.subspan(second.first, second.second), audio,
                                      best.position + double(second.first), R, Engine::kPartRadius);
                auto confirms = [&](const LocalCheck& c) {
                    return !std::isnan(c.r) &&
                           Engine::partConfirms(LocalSearch::Result{c.deviationMs / 1000 * R, c.r, c.psr}, 0, R);
                };
                t.partsConfirm = confirms(t.first) && confirms(t.second);
            }
            if (hits.size() > 1) {
                t.psr2 = hits[1].psr;
                t.atSecondHit = localCheck(all, audio, hits[1].position, R);
            }
            trials.push_back(t);
        }
    }
    return trials;
}

void writeCsv(const std::vector<Trial>& trials, const std::string& file)
{
    std::ofstream out(file);
    out << "seed,master,clip,true,inside,seconds,snr,status,confidence,rowPsr,agreeing,errorFrames,psr,z,"
           "hitErrorFrames,psr2,wholeR,wholePsr,wholeDevMs,firstR,firstPsr,firstDevMs,secondR,secondPsr,"
           "secondDevMs,secondHitR,secondHitPsr,secondHitDevMs,partsConfirm,note\n";
    for (const Trial& t : trials) {
        out << t.seed << ',' << t.master << ',' << t.clip << ',' << (t.isTrue ? 1 : 0) << ','
            << number(t.inside, 3) << ',' << number(t.seconds, 1) << ',' << number(t.snr, 0) << ','
            << statusText(t.row.status) << ',' << number(t.row.confidence, 3) << ',' << number(t.row.psr, 3)
            << ',' << t.row.agreeing << ',' << number(t.errorFrames, 3) << ',' << number(t.psr, 3) << ','
            << number(t.z, 2) << ',' << number(t.hitErrorFrames, 3) << ',' << number(t.psr2, 3);
        for (const LocalCheck* c : {&t.whole, &t.first, &t.second, &t.atSecondHit})
            out << ',' << number(c->r, 4) << ',' << number(c->psr, 3) << ',' << number(c->deviationMs, 3);
        out << ',' << (t.partsConfirm ? 1 : 0);
        std::string note = t.row.note;
        std::replace(note.begin(), note.end(), '"', '\'');
        out << ",\"" << note << "\"\n";
    }
}

// "17 of 20"
std::string share(size_t part, size_t whole)
{
    return std::to_string(part) + " of " + std::to_string(whole);
}

// A true clip the master heard whole, and a clip the master never heard.
bool isHeardWhole(const Trial& t)
{
    return t.isTrue && t.inside > 0.999;
}

bool isUnheard(const Trial& t)
{
    return !t.isTrue || t.inside == 0;
}

// Ready through the parts check alone: without it the rule for a lone faint
// window would have left it low.
bool isReadyThroughParts(const Trial& t)
{
    return t.row.status == ClipResult::Status::matched && t.row.agreeing == 1 && t.row.psr < Engine::kAgreeingPsr &&
           Engine::isTooShortToCheck(t.seconds);
}

void summarise(const std::vector<Trial>& trials)
{
    // True clips the master heard whole, by length and SNR: how many Ready at
    // their place.
    std::printf("\nTrue clips wholly inside a master: Ready at the right frame, by length (rows) and SNR (columns)\n");
    std::printf("%8s", "");
    for (double snr : kSnrs)
        std::printf("%12s", (text::fixed(snr, 0) + " dB").c_str());
    std::printf("\n");
    size_t ready = 0, all = 0, wrong = 0, throughParts = 0;
    for (double seconds : kLengths) {
        std::printf("%6.1f s", seconds);
        for (double snr : kSnrs) {
            size_t r = 0, a = 0;
            for (const Trial& t : trials) {
                if (!isHeardWhole(t) || t.seconds != seconds || t.snr != snr)
                    continue;
                ++a;
                const bool isReady = t.row.status == ClipResult::Status::matched;
                const bool right = !std::isnan(t.errorFrames) && std::fabs(t.errorFrames) < 0.5;
                r += isReady && right;
                throughParts += isReady && right && isReadyThroughParts(t);
                wrong += isReady && !right;
            }
            ready += r;
            all += a;
            std::printf("%12s", share(r, a).c_str());
        }
        std::printf("\n");
    }
    std::printf("all: %s Ready at the right frame (%zu of them only through their parts); %zu Ready at a wrong "
                "place\n",
                share(ready, all).c_str(), throughParts, wrong);

    size_t strangers = 0, strangersReady = 0, partReady = 0, partWrong = 0, parts = 0;
    const Trial* highest = nullptr;
    for (const Trial& t : trials) {
        if (isUnheard(t)) {
            ++strangers;
            strangersReady += t.row.status == ClipResult::Status::matched;
            if (!highest || t.row.confidence > highest->row.confidence)
                highest = &t;
        } else if (t.inside < 1) {
            ++parts;
            const bool isReady = t.row.status == ClipResult::Status::matched;
            partReady += isReady;
            partWrong += isReady && !(std::fabs(t.errorFrames) < 0.5);
        }
    }
    std::printf("clips partly inside a master: %s Ready, %zu of them at a wrong place\n",
                share(partReady, parts).c_str(), partWrong);
    std::printf("clips against a master that never heard them: %s Ready", share(strangersReady, strangers).c_str());
    if (highest)
        std::printf("; highest confidence %.1f %% (%s on %s, seed %u: %s)", highest->row.confidence * 100,
                    highest->clip.c_str(), highest->master.c_str(), highest->seed, highest->row.note.c_str());
    std::printf("\n");

    // The evidence's ranges: true clips wholly inside vs clips never heard.
    auto range = [&](const char* name, bool isTrue, const std::function<double(const Trial&)>& value) {
        std::vector<double> v;
        for (const Trial& t : trials) {
            if (isTrue ? isHeardWhole(t) : isUnheard(t)) {
                double x = value(t);
                if (!std::isnan(x))
                    v.push_back(x);
            }
        }
        std::sort(v.begin(), v.end());
        if (v.empty())
            return;
        auto at = [&](double q) { return v[size_t(q * double(v.size() - 1))]; };
        std::printf("  %-30s %-8s n=%4zu  min %8.3f  5%% %8.3f  median %8.3f  95%% %8.3f  max %8.3f\n", name,
                    isTrue ? "true" : "stranger", v.size(), v.front(), at(0.05), at(0.5), at(0.95), v.back());
    };
    std::printf("\nEvidence of the window's best hit (clips under 4 s)\n");
    auto shortOnly = [](const std::function<double(const Trial&)>& f) {
        return [f](const Trial& t) { return t.seconds < 4 ? f(t) : std::nan(""); };
    };
    for (bool isTrue : {true, false}) {
        range("index psr", isTrue, shortOnly([](const Trial& t) { return t.psr; }));
        range("index z", isTrue, shortOnly([](const Trial& t) { return t.z; }));
        range("whole-sound check r", isTrue, shortOnly([](const Trial& t) { return t.whole.r; }));
        range("whole-sound check psr", isTrue, shortOnly([](const Trial& t) { return t.whole.psr; }));
        range("whole-sound |deviation| ms", isTrue, shortOnly([](const Trial& t) { return std::fabs(t.whole.deviationMs); }));
        range("second place: check psr", isTrue, shortOnly([](const Trial& t) { return t.atSecondHit.psr; }));
        range("parts: the lower psr", isTrue,
              shortOnly([](const Trial& t) { return std::fmin(t.first.psr, t.second.psr); }));
        range("parts: larger |deviation| ms", isTrue, shortOnly([](const Trial& t) {
                  return std::fmax(std::fabs(t.first.deviationMs), std::fabs(t.second.deviationMs));
              }));
    }
    for (bool isTrue : {true, false}) {
        size_t confirmed = 0, n = 0;
        for (const Trial& t : trials)
            if (t.seconds < 4 && !std::isnan(t.psr) && (isTrue ? isHeardWhole(t) : isUnheard(t))) {
                ++n;
                confirmed += t.partsConfirm;
            }
        std::printf("  both parts confirm the place: %s %s\n", share(confirmed, n).c_str(),
                    isTrue ? "true clips" : "strangers");
    }
    // How near sound the master never heard came to being confirmed: both
    // parts back within the tolerance, and the lower of their peak ratios.
    size_t bothNear = 0;
    double nearest = 0;
    for (const Trial& t : trials) {
        const double tolerance = 1000 * Engine::kPartTolerance;
        if (t.seconds < 4 && isUnheard(t) && std::fabs(t.first.deviationMs) <= tolerance &&
            std::fabs(t.second.deviationMs) <= tolerance) {
            ++bothNear;
            nearest = std::max(nearest, std::fmin(t.first.psr, t.second.psr));
        }
    }
    std::printf("  strangers with both parts within %.0f ms of the place: %zu, the highest lower psr %.2f\n",
                1000 * Engine::kPartTolerance, bothNear, nearest);
}

} // namespace

int main(int argc, char** argv)
{
    int seeds = 6;
    uint32_t first = 1;
    double program = 720;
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
        else if (flag == "--csv")
            csv = value;
    }
    const int cores = activeProcessorCount();
    std::vector<Trial> trials;
    const auto start = Clock::now();
    for (int s = 0; s < seeds; ++s) {
        const uint32_t seed = first + uint32_t(s);
        std::vector<Trial> more = runSeed(seed, program, retakes, cores);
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
