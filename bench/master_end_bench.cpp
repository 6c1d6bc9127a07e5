// Short clips and the end of the master: are clips whose sound lies well
// before a master's end drawn to it? The last index block of a segment holds
// only the segment's last seconds and is padded to its full length; a
// short template's chance peaks there must not outrank its true peak.
//
// Generates, per seed, a program of dialogue that recorders of several lengths
// heard from its start (by default 420, 500, 600 and 840 s), and true clips
// of 3.1 to 3.6 s at SNRs of 3 to 26 dB at random places, with the same
// number of strangers (other words); runs the engine with its default
// settings on each recorder alone, and counts, per master length, the clips
// whose sound lies more than 30 s before its end that were proposed in the
// master's last index block, Ready at their place, Ready elsewhere:
//
//     master_end_bench [--seeds 3] [--first 1] [--clips 40] [--masters 420,500,600,840]
//
// Three seeds take about four minutes of four cores.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "core/io/ProcessorCount.h"
#include "core/matching/Engine.h"
#include "core/text/Format.h"
#include "support/ProbedClips.h"
#include "support/ShootGenerator.h"
#include "support/TempDir.h"

using namespace kn;
using Clock = std::chrono::steady_clock;

namespace {

const FrameRate kRates[] = {{24000, 1001}, {25, 1}, {30000, 1001}};

struct Tally {
    size_t clips = 0, drawnToEnd = 0, readyAtPlace = 0, readyElsewhere = 0, atPlace = 0;
    size_t strangers = 0, strangersDrawn = 0, strangersReady = 0;
    double lastShare = 0; // the share of the master's sound in its last block
};

void runSeed(uint32_t seed, int clips, const std::vector<double>& masters, int cores, std::map<double, Tally>& tallies)
{
    std::mt19937_64 rng(seed * 4099ull);
    std::uniform_real_distribution<double> u(0, 1);
    const double program = *std::max_element(masters.begin(), masters.end()) + 5;
    test::SessionShootOptions o;
    o.seed = seed;
    o.programSeconds = program;
    o.otherSeconds = 120;
    o.dayStart = 36000;
    o.jobs = cores;
    // Dialogue, as inserts are cut from: short lines with room between them.
    o.delivery = {3, 8, 0.8, 2.5};
    for (double length : masters)
        o.recorders.push_back(test::SessionRecorderSpec::boomAndLav("M" + text::fixed(length, 0), 0, length));
    const double shortest = *std::min_element(masters.begin(), masters.end());
    for (int i = 0; i < clips; ++i) {
        test::SessionClipSpec c;
        c.camera = "CamA";
        c.name = "T" + text::padded(i + 1, 3) + (i % 2 == 0 ? ".mp4" : ".mov");
        c.rate = kRates[size_t(i) % 3];
        c.seconds = std::round((3.1 + u(rng) * 0.5) * 10) / 10;
        c.snrDb = std::round(3 + u(rng) * 23);
        // Anywhere in the first master but its last 30 s: well before the
        // end of every master.
        c.from = std::floor((1 + u(rng) * (shortest - 32 - c.seconds)) * 100) / 100;
        o.clips.push_back(c);
        test::SessionClipSpec s = c;
        s.camera = "Elsewhere";
        s.name = "S" + text::padded(i + 1, 3) + (i % 2 == 0 ? ".mov" : ".mp4");
        s.kind = test::SessionClipKind::notInMaster;
        s.otherFrom = std::floor(u(rng) * (o.otherSeconds - s.seconds - 1) * 10) / 10;
        o.clips.push_back(s);
    }
    test::TempDir dir;
    const test::SessionShoot shoot = test::generateSessionShoot(dir.path() / "shoot", o);
    const std::vector<ClipResult> rows = test::probeInOrder(shoot.clips, cores);

    for (const auto& recorder : shoot.recorders) {
        auto engine = Engine::init(StampSettings{});
        engine->loadMasters({recorder.path}, FrameRate{25, 1});
        const std::vector<ClipResult> out = engine->run(rows);
        const MasterIndex& index = *engine->index;
        const double lastBlock = double(index.blocks().back().start) / index.workingRate();
        Tally& tally = tallies[recorder.description.to];
        tally.lastShare = (recorder.description.to - lastBlock) / recorder.description.to;
        for (size_t i = 0; i < out.size(); ++i) {
            const test::ShootClip& clip = shoot.clips[i];
            const ClipResult& r = out[i];
            const bool drawn = r.offsetInMaster && *r.offsetInMaster >= lastBlock;
            const bool ready = r.status == ClipResult::Status::matched;
            if (!clip.trueLabel) {
                ++tally.strangers;
                tally.strangersDrawn += drawn;
                tally.strangersReady += ready;
                continue;
            }
            ++tally.clips;
            const bool atPlace =
                r.offsetInMaster && std::fabs(*r.offsetInMaster - clip.masterOffset) * clip.rate.fps() < 0.5;
            tally.atPlace += atPlace;
            tally.drawnToEnd += drawn && !atPlace;
            tally.readyAtPlace += ready && atPlace;
            tally.readyElsewhere += ready && !atPlace;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    int seeds = 3, clips = 40;
    uint32_t first = 1;
    std::vector<double> masters = {420, 500, 600, 840};
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--seeds")
            seeds = std::stoi(value);
        else if (flag == "--first")
            first = uint32_t(std::stoul(value));
        else if (flag == "--clips")
            clips = std::stoi(value);
        else if (flag == "--masters") {
            masters.clear();
            std::stringstream list(value);
            for (std::string item; std::getline(list, item, ',');)
                masters.push_back(std::stod(item));
        }
    }
    const int cores = activeProcessorCount();
    std::map<double, Tally> tallies;
    const auto start = Clock::now();
    for (int s = 0; s < seeds; ++s) {
        runSeed(first + uint32_t(s), clips, masters, cores, tallies);
        std::printf("seed %u done (%.0f s so far)\n", first + uint32_t(s),
                    std::chrono::duration<double>(Clock::now() - start).count());
        std::fflush(stdout);
    }
    std::printf("\nTrue clips of 3.1 to 3.6 s lying more than 30 s before the master's end\n");
    std::printf("%8s %6s %10s %14s %14s %16s %12s %16s %12s %16s\n", "master", "clips", "at place", "Ready there",
                "drawn to end", "Ready elsewhere", "strangers", "drawn to end", "(by chance)", "strangers Ready");
    for (const auto& [length, t] : tallies)
        std::printf("%6.0f s %6zu %10zu %14zu %14zu %16zu %12zu %16zu %12.1f %16zu\n", length, t.clips, t.atPlace,
                    t.readyAtPlace, t.drawnToEnd, t.readyElsewhere, t.strangers, t.strangersDrawn,
                    t.lastShare * double(t.strangers), t.strangersReady);
    std::printf("(by chance: as many as the last block's share of the master's sound would draw)\n");
    return 0;
}
