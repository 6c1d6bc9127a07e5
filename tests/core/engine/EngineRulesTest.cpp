#include <cmath>
#include <tuple>
#include <vector>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/matching/Engine.h"

namespace kn {
namespace {

using Cand = Engine::Cand;
constexpr double R = 8000;

Cand cand(int64_t segment, double videoPos, double t, int win, int rank, float psr = 2.0f)
{
    Cand c;
    c.hit.segment = segment;
    c.hit.position = videoPos;
    c.hit.psr = psr;
    c.videoPos = videoPos;
    c.t = t;
    c.win = win;
    c.rank = rank;
    return c;
}

TEST(EngineWindows, SpreadOverTheUsableSound)
{
    struct Case {
        double duration, audioStart, windowSeconds;
        std::vector<Engine::Window> expected;
    };
    const Case cases[] = {
        {10, 0, 30, {{0, 10}}},
        {20.5, 0.5, 30, {{0.5, 10}, {10.5, 10}}},
        {100, 0, 30, {{0, 30}, {35, 30}, {70, 30}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Engine::planWindows(c.duration, c.audioStart, c.windowSeconds), c.expected) << c.duration;

    const std::pair<double, size_t> counts[] = {{15.9, 1}, {16, 2},   {35.9, 2},  {36, 3},   {299.9, 3},
                                                {300, 4},  {599, 4},  {600, 5},   {1799, 8}, {1800, 9},
                                                {4000, 9}};
    for (auto [usable, n] : counts) {
        auto windows = Engine::planWindows(usable + 1, 1, 30);
        ASSERT_EQ(windows.size(), n) << usable;
        EXPECT_DOUBLE_EQ(windows.front().start, 1);
        EXPECT_NEAR(windows.back().start + windows.back().length, usable + 1, 1e-9) << usable;
    }
}

TEST(EngineRun, ThreadsPerClipShareTheCores)
{
    EXPECT_EQ(Engine::threadsPerClip(8, 3), 2);
    EXPECT_EQ(Engine::threadsPerClip(8, 20), 1);
    EXPECT_EQ(Engine::threadsPerClip(6, 4), 1);
    EXPECT_EQ(Engine::threadsPerClip(8, 1), 8);
    EXPECT_EQ(Engine::threadsPerClip(8, 0), 8);
}

TEST(EngineClusters, AgreementAllowsTenMillisecondsPlusDrift)
{
    // 10 ms at 8000 Hz is 80 samples; 100 s apart adds 120 ppm of 100 s (96 samples).
    EXPECT_TRUE(Engine::agrees(cand(0, 1080, 10, 1, 0), 0, 1000, 10, R, nullptr));
    EXPECT_FALSE(Engine::agrees(cand(0, 1081, 10, 1, 0), 0, 1000, 10, R, nullptr));
    EXPECT_TRUE(Engine::agrees(cand(0, 1176, 110, 1, 0), 0, 1000, 10, R, nullptr));
    EXPECT_FALSE(Engine::agrees(cand(0, 1177, 110, 1, 0), 0, 1000, 10, R, nullptr));
    // Another segment agrees only through the timecode labels.
    Engine::LabelAt labels = [](int64_t seg, double pos) { return seg == 0 ? pos / R : 100 + pos / R; };
    EXPECT_FALSE(Engine::agrees(cand(1, 1000, 10, 1, 0), 0, 1000, 10, R, nullptr));
    EXPECT_TRUE(Engine::agrees(cand(1, 0.1 * R, 10, 1, 0), 0, 100.2 * R, 10, R, labels));
    EXPECT_FALSE(Engine::agrees(cand(1, 0.1 * R, 10, 1, 0), 0, 100.31 * R, 10, R, labels));
}

TEST(EngineClusters, SeedsTakeTheBestAgreeingHitOfEveryOtherWindow)
{
    std::vector<std::vector<Cand>> windows = {
        {cand(0, 5000, 0, 0, 0), cand(0, 90000, 0, 0, 1)},
        {cand(0, 90010, 10, 1, 0), cand(0, 5010, 10, 1, 1), cand(0, 5020, 10, 1, 2)},
        {},
    };
    auto clusters = Engine::buildClusters(windows, R);
    ASSERT_EQ(clusters.size(), 5u);
    ASSERT_EQ(clusters[0].size(), 2u);
    EXPECT_EQ(clusters[0][1].rank, 1); // 5010, the lowest agreeing rank, not 5020
    EXPECT_EQ(clusters[1].size(), 2u);  // 90000 with 90010
    EXPECT_EQ(clusters[4].size(), 2u);  // 5020 seeds its own copy of the first placement

    // A weak second place (not its window's best, under 0.2 of its peak)
    // neither seeds nor joins a cluster: the lines window's weak hit a take
    // away no longer completes a rival with the music windows' copies there.
    std::vector<std::vector<Cand>> repeated = {
        {cand(0, 5000, 0, 0, 0, 20.0f), cand(0, 805000, 0, 0, 1, 0.19f)},
        {cand(0, 805010, 20, 1, 0, 1.1f), cand(0, 5010, 20, 1, 1, 0.9f)},
        {cand(0, 805020, 40, 2, 0, 1.1f), cand(0, 5020, 40, 2, 1, 0.2f)},
    };
    auto withEchoes = Engine::buildClusters(repeated, R);
    ASSERT_EQ(withEchoes.size(), 5u); // every candidate but the weak one seeds
    for (const auto& c : withEchoes) {
        bool atTrue = c.front().videoPos < 10000;
        EXPECT_EQ(c.size(), atTrue ? 3u : 2u) << c.front().videoPos; // psr 0.2 still joins
        for (const Cand& m : c)
            EXPECT_FALSE(m.rank == 1 && m.hit.psr < 0.2f);
    }
    // Only weak second places left (every best hit was dropped): they are all there is.
    std::vector<std::vector<Cand>> onlyWeak = {{cand(0, 7000, 0, 0, 1, 0.1f)}, {cand(0, 7005, 20, 1, 2, 0.1f)}};
    auto fallback = Engine::buildClusters(onlyWeak, R);
    ASSERT_EQ(fallback.size(), 2u);
    EXPECT_EQ(fallback[0].size(), 2u);

    // More members first; equal sizes by score, stable otherwise.
    std::vector<Engine::Cluster> sorted = {
        {cand(0, 1, 0, 0, 1)},
        {cand(0, 2, 0, 0, 0, 1.2f), cand(0, 2, 5, 1, 1)},
        {cand(0, 3, 0, 0, 0, 2.5f), cand(0, 3, 5, 1, 0, 1.0f)},
        {cand(0, 4, 0, 0, 1), cand(0, 4, 5, 1, 1)},
    };
    Engine::sortClusters(sorted);
    EXPECT_EQ(sorted[0][0].videoPos, 3); // score 2 + 1 = 3
    EXPECT_EQ(sorted[1][0].videoPos, 2); // 1.05 + 0.5
    EXPECT_EQ(sorted[2][0].videoPos, 4); // 1.0
    EXPECT_EQ(sorted[3][0].videoPos, 1);
}

TEST(EngineConfidence, FromAgreeingWindowsAndTheirPeaks)
{
    EXPECT_DOUBLE_EQ(Engine::baseConfidence({cand(0, 0, 0, 0, 1), cand(0, 0, 1, 1, 2), cand(0, 0, 2, 2, 3)}), 0.97);
    EXPECT_DOUBLE_EQ(Engine::baseConfidence({cand(0, 0, 0, 0, 0, 1.5f), cand(0, 0, 1, 1, 0, 1.5f)}), 0.9);
    EXPECT_NEAR(Engine::baseConfidence({cand(0, 0, 0, 0, 0, 2.1f), cand(0, 0, 1, 1, 0, 1.5f)}), 0.95, 1e-6);
    EXPECT_DOUBLE_EQ(Engine::baseConfidence({cand(0, 0, 0, 0, 0, 1.5f), cand(0, 0, 1, 1, 2)}), 0.75);
    EXPECT_DOUBLE_EQ(Engine::baseConfidence({cand(0, 0, 0, 0, 1), cand(0, 0, 1, 1, 2)}), 0.55);
    EXPECT_DOUBLE_EQ(Engine::baseConfidence({cand(0, 0, 0, 0, 0, 2.0f)}), 0.85);
    EXPECT_DOUBLE_EQ(Engine::baseConfidence({cand(0, 0, 0, 0, 1, 9.0f)}), 0.0);
}

TEST(EngineConfidence, RivalsAndDisagreeingWindowsHalveIt)
{
    // Best: windows 0 and 1 at 1000; a rival of the same size at 50000.
    std::vector<Engine::Cluster> clusters = {
        {cand(0, 1000, 0, 0, 0), cand(0, 1000, 10, 1, 0)},
        {cand(0, 50000, 0, 0, 1), cand(0, 50000, 10, 1, 1)},
    };
    auto rival = Engine::applyDoubts(0.9, clusters, {}, 0, 1000, 0, R, nullptr);
    EXPECT_DOUBLE_EQ(rival.confidence, 0.45);
    EXPECT_EQ(rival.note, "Two different placements fit equally well");

    // A covered window outside the best cluster whose clear best hit lies elsewhere.
    std::vector<std::vector<Cand>> elsewhere = {{cand(0, 70000, 20, 2, 0, 1.7f)}};
    auto both = Engine::applyDoubts(0.9, clusters, elsewhere, 0, 1000, 0, R, nullptr);
    EXPECT_DOUBLE_EQ(both.confidence, 0.225);
    EXPECT_EQ(both.note, "Audio windows disagree on the position");

    // A hit that is not clear (standout 0.45 or less), or not the window's best, is no doubt.
    std::vector<std::vector<Cand>> unclear = {{cand(0, 70000, 20, 2, 0, 1.59f)}, {cand(0, 70000, 20, 2, 1, 3.0f)}};
    EXPECT_DOUBLE_EQ(Engine::applyDoubts(0.97, {clusters[0]}, unclear, 0, 1000, 0, R, nullptr).confidence, 0.97);

    // The same moment in another segment with the same labels is no rival.
    Engine::LabelAt labels = [](int64_t seg, double pos) { return seg == 0 ? pos / R : pos / R - 6.125; };
    std::vector<Engine::Cluster> twoSegments = {
        {cand(0, 1000, 0, 0, 0), cand(0, 1000, 10, 1, 0)},
        {cand(1, 50000, 0, 0, 1), cand(1, 50000, 10, 1, 1)},
    };
    auto same = Engine::applyDoubts(0.9, twoSegments, {}, 0, 1000, 0, R, labels);
    EXPECT_DOUBLE_EQ(same.confidence, 0.9);
    EXPECT_TRUE(same.note.empty());

    // A smaller cluster ends the walk.
    std::vector<Engine::Cluster> smaller = {clusters[0], {cand(0, 50000, 0, 0, 1)}, clusters[1]};
    EXPECT_DOUBLE_EQ(Engine::applyDoubts(0.9, smaller, {}, 0, 1000, 0, R, nullptr).confidence, 0.9);
}

TEST(EngineConfidence, CoveredWindowsLieHalfInsideTheSegment)
{
    // A 10 s window (80000 samples) at clip time 0 with the clip placed at vp.
    EXPECT_TRUE(Engine::isCovered(0, 80000, -40000, 0, R, 1000000));
    EXPECT_FALSE(Engine::isCovered(0, 80000, -40001, 0, R, 1000000));
    EXPECT_TRUE(Engine::isCovered(5, 80000, 920000, 0, R, 1000000));
    EXPECT_FALSE(Engine::isCovered(5, 80000, 920001, 0, R, 1000000));
}

// A placement carried by one window needs that window's hit to stand out as
// far as a targeted probe must (psr 3), however high the confidence formula
// rates it; one that puts most of the clip outside the master needs the part
// inside checked. Two agreeing windows always suffice. A clip with too little
// sound for the targeted checks is told so.
TEST(EngineConfidence, OneWindowAloneNeedsTheTargetedChecksUnlessItStandsOutClearly)
{
    const std::string faint = "Only one audio window found this place, too faintly to trust";
    const std::string outside = "Most of the clip lies outside the master audio, where it cannot be checked";
    struct Case {
        Engine::Cluster best;
        bool mostlyOutside;
        double soundSeconds;
        std::optional<std::string> note;
    };
    const Case cases[] = {
        {{cand(0, 0, 0, 0, 0, 1.77f)}, false, 10, faint}, // 62 % by the formula
        {{cand(0, 0, 0, 0, 0, 2.5f)}, false, 10, faint},  // 100 % by the formula
        {{cand(0, 0, 0, 0, 0, 2.99f)}, false, 10, faint},
        {{cand(0, 0, 0, 0, 0, 3.0f)}, false, 10, std::nullopt},
        {{cand(0, 0, 0, 0, 0, 30.0f)}, true, 10, outside},
        {{cand(0, 0, 0, 0, 0, 2.0f)}, true, 10, faint},
        {{cand(0, 0, 0, 0, 0, 1.2f), cand(0, 0, 10, 1, 0, 1.2f)}, true, 10, std::nullopt},
        {{cand(0, 0, 0, 0, 1, 0.5f), cand(0, 0, 10, 1, 2, 0.5f)}, false, 10, std::nullopt},
        // Sound under 4 s gets no targeted checks.
        {{cand(0, 0, 0, 0, 0, 2.5f)}, false, 4.0, faint},
        {{cand(0, 0, 0, 0, 0, 2.5f)}, false, 3.99, "Only 3.9 s of sound, too short to confirm this place"},
        {{cand(0, 0, 0, 0, 0, 1.1f)}, false, 2.04, "Only 2.0 s of sound, too short to confirm this place"},
        {{cand(0, 0, 0, 0, 0, 2.0f)}, true, 3.0, "Only 3.0 s of sound, too short to confirm this place"},
        {{cand(0, 0, 0, 0, 0, 3.0f)}, false, 2.5, std::nullopt},
        {{cand(0, 0, 0, 0, 0, 3.0f)}, true, 2.5, outside},
        {{cand(0, 0, 0, 0, 0, 1.5f), cand(0, 0, 1, 1, 0, 1.5f)}, false, 2.5, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.best.size() << " windows, psr " << c.best.front().hit.psr << ", "
                                        << c.soundSeconds << " s" << (c.mostlyOutside ? ", mostly outside" : ""));
        EXPECT_EQ(Engine::confirmationNeeded(c.best, c.mostlyOutside, c.soundSeconds), c.note);
    }

    // Sound of 100 samples against a segment of 1000: half inside is not
    // "mostly outside", one sample less is.
    EXPECT_FALSE(Engine::isMostlyOutside(0, 100, 1000));
    EXPECT_FALSE(Engine::isMostlyOutside(950, 100, 1000));
    EXPECT_TRUE(Engine::isMostlyOutside(951, 100, 1000));
    EXPECT_FALSE(Engine::isMostlyOutside(-50, 100, 1000));
    EXPECT_TRUE(Engine::isMostlyOutside(-51, 100, 1000));
    EXPECT_TRUE(Engine::isMostlyOutside(5000, 100, 1000));
}

TEST(EngineTargetedChecks, ProbePlans)
{
    struct Case {
        double span;
        int count;
        double length;
    };
    const Case cases[] = {{4, 2, 2}, {30, 2, 12}, {36, 3, 12}, {100, 6, 12}, {25, 2, 12}};
    for (const auto& c : cases) {
        // Far inside a long segment: the span is the clip's sound.
        auto plan = Engine::planProbes(0, 0, c.span, 1000 * R, int64_t(5000 * R), R, 1.0);
        ASSERT_TRUE(plan) << c.span;
        EXPECT_EQ(plan->count, c.count) << c.span;
        EXPECT_DOUBLE_EQ(plan->length, c.length) << c.span;
        EXPECT_DOUBLE_EQ(plan->startOf(0), 0);
        EXPECT_DOUBLE_EQ(plan->startOf(plan->count - 1) + plan->length, c.span);
    }
    EXPECT_FALSE(Engine::planProbes(0, 0, 3.99, 1000 * R, int64_t(5000 * R), R, 1.0));
    // Near the segment's start the radius is kept clear: 10 s into the
    // segment with a 4 s radius leaves clip time 6 s onward.
    auto near = Engine::planProbes(0, 0, 30, 10 * R, int64_t(5000 * R), R, 4.0);
    ASSERT_TRUE(near);
    EXPECT_DOUBLE_EQ(near->start0, 0);
    auto early = Engine::planProbes(0, 0, 30, -2 * R, int64_t(5000 * R), R, 4.0);
    ASSERT_TRUE(early);
    EXPECT_DOUBLE_EQ(early->start0, 6);
    EXPECT_DOUBLE_EQ(early->span, 24);
}

// A clip too short for the targeted checks is confirmed by the parts of its
// sound that carry it: each, searched on its own, must find the window's
// place again to within 2 ms (16 samples at 8000 per second) as clearly as a
// probe must.
TEST(EngineTargetedChecks, EachPartOfAShortClipMustFindItsPlaceAgain)
{
    const double at = 1000 * R;
    struct Case {
        const char* what;
        std::optional<LocalSearch::Result> found;
        bool confirms;
    };
    const Case cases[] = {
        {"found nothing", std::nullopt, false},
        {"at the place, psr 3", LocalSearch::Result{at, 0.8, 3.0}, true},
        {"at the place, psr 2.99", LocalSearch::Result{at, 0.8, 2.99}, false},
        {"2 ms later", LocalSearch::Result{at + 16, 0.8, 5}, true},
        {"2 ms earlier", LocalSearch::Result{at - 16, 0.8, 5}, true},
        {"2.1 ms later", LocalSearch::Result{at + 16.8, 0.8, 5}, false},
        {"2.1 ms earlier", LocalSearch::Result{at - 16.8, 0.8, 5}, false},
        {"a clear peak a quarter of a second away", LocalSearch::Result{at + 0.25 * R, 0.9, 20}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Engine::partConfirms(c.found, at, R), c.confirms) << c.what;
}

// Only where one window found the place faintly, the clip is too short for
// the targeted checks, and its sound lies at least half inside the master
// audio, may the parts of its sound confirm it: the targeted checks are a
// longer clip's confirmation (a clip of 4 to 16 s they could not confirm
// stays unconfirmed), and sound outside the master cannot be checked.
TEST(EngineTargetedChecks, OnlyAShortClipsFaintLoneWindowMayBeConfirmedByItsParts)
{
    struct Case {
        Engine::Cluster best;
        bool mostlyOutside;
        double soundSeconds;
        bool may;
    };
    const Case cases[] = {
        {{cand(0, 0, 0, 0, 0, 2.5f)}, false, 3.99, true},
        {{cand(0, 0, 0, 0, 0, 1.1f)}, false, 2.04, true},
        {{cand(0, 0, 0, 0, 0, 2.99f)}, false, 3.0, true},
        {{cand(0, 0, 0, 0, 0, 2.5f)}, false, 4.0, false},
        {{cand(0, 0, 0, 0, 0, 2.5f)}, false, 6.0, false},
        {{cand(0, 0, 0, 0, 0, 1.5f)}, false, 15.9, false},
        {{cand(0, 0, 0, 0, 0, 2.5f)}, true, 3.0, false},
        {{cand(0, 0, 0, 0, 0, 2.5f)}, true, 3.99, false},
        {{cand(0, 0, 0, 0, 0, 3.0f)}, false, 3.0, false},
        {{cand(0, 0, 0, 0, 0, 3.0f)}, true, 3.0, false},
        {{cand(0, 0, 0, 0, 0, 1.5f), cand(0, 0, 1, 1, 0, 1.5f)}, false, 2.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.best.size() << " windows, psr " << c.best.front().hit.psr << ", "
                                        << c.soundSeconds << " s" << (c.mostlyOutside ? ", mostly outside" : ""));
        EXPECT_EQ(Engine::partsMayConfirm(c.best, c.mostlyOutside, c.soundSeconds), c.may);
    }
}

// A window's sound at 8000 per second: the camera's hiss throughout (a
// hundredth of full scale) and, over the given stretches, a voice of two
// tones in the band the searches hear, with its own loudness.
std::vector<float> windowSound(double seconds, const std::vector<std::tuple<double, double, double>>& voices)
{
    std::vector<float> out(size_t(seconds * R));
    uint32_t state = 12345;
    for (size_t i = 0; i < out.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        out[i] = 0.01f * (float(state >> 8) / float(1 << 24) * 2 - 1);
        const double t = double(i) / R;
        for (const auto& [from, to, level] : voices)
            if (t >= from && t < to)
                out[i] += float(level * (std::sin(2 * M_PI * 310 * t) + 0.7 * std::sin(2 * M_PI * 870 * t)));
    }
    return out;
}

// The parts of a window's sound are the halves of the stretch that rises
// above its own noise, from 50 ms before its first loud 20 ms frame (smoothed
// over 100 ms) to 50 ms after its last.
TEST(EngineTargetedChecks, ThePartsOfAWindowAreWhereItsSoundLies)
{
    auto seconds = [](size_t samples) { return double(samples) / R; };
    {
        // Words at 2.0 to 2.8 s of 3 s: loud from frame 98 (its smoothing
        // reaches frame 100) to frame 141 or, as the band-pass rings on, a
        // frame or two later.
        const auto parts = Engine::soundParts(windowSound(3, {{2.0, 2.8, 0.2}}), R);
        ASSERT_TRUE(parts);
        EXPECT_NEAR(seconds(parts->first.first), 1.91, 1e-9);
        EXPECT_NEAR(seconds(parts->second.first + parts->second.second), 2.91, 0.021);
        EXPECT_EQ(parts->first.first + parts->first.second, parts->second.first);
        EXPECT_LE(parts->first.second, parts->second.second);
        EXPECT_GE(parts->first.second + 1, parts->second.second);
    }
    {
        // Two words as loud, far apart: each part holds one.
        const auto parts = Engine::soundParts(windowSound(3, {{0.3, 0.6, 0.2}, {2.2, 2.5, 0.2}}), R);
        ASSERT_TRUE(parts);
        EXPECT_LE(seconds(parts->first.first), 0.3);
        EXPECT_GE(seconds(parts->second.first), 0.6);
        EXPECT_LE(seconds(parts->second.first), 2.2);
        EXPECT_GE(seconds(parts->second.first + parts->second.second), 2.5);
    }
    {
        // A loud word and a faint one: halves in time, not in loudness.
        const auto parts = Engine::soundParts(windowSound(3, {{0.3, 1.1, 0.3}, {2.2, 2.5, 0.05}}), R);
        ASSERT_TRUE(parts);
        EXPECT_NEAR(seconds(parts->second.first), 1.4, 0.03);
        EXPECT_GE(seconds(parts->second.first + parts->second.second), 2.5);
    }
    {
        // Words from the first sample: the first part starts there.
        const auto parts = Engine::soundParts(windowSound(2.5, {{0, 0.6, 0.2}}), R);
        ASSERT_TRUE(parts);
        EXPECT_EQ(parts->first.first, 0u);
        EXPECT_NEAR(seconds(parts->second.first + parts->second.second), 0.71, 0.021);
    }
    {
        // The parts are never shorter than a tenth of a second.
        const auto parts = Engine::soundParts(windowSound(2.5, {{1.0, 1.03, 1.0}}), R);
        ASSERT_TRUE(parts);
        EXPECT_GE(seconds(parts->first.second), Engine::kShortestPart);
        EXPECT_GE(seconds(parts->second.second), Engine::kShortestPart);
    }
    // Sound as even as the camera's hiss throughout: its halves.
    const std::vector<float> hiss = windowSound(2.5, {});
    EXPECT_EQ(Engine::soundParts(hiss, R), (Engine::SoundParts{{0, 10000}, {10000, 10000}}));
    const std::vector<float> even = windowSound(2.5 + 1.5 / R, {{0, 3, 0.2}});
    EXPECT_EQ(Engine::soundParts(even, R), (Engine::SoundParts{{0, 10000}, {10000, 10001}}));
    // Nothing in digital silence.
    EXPECT_FALSE(Engine::soundParts(std::vector<float>(20000, 0.0f), R));
}

TEST(EngineTargetedChecks, MajorityAndGrouping)
{
    EXPECT_TRUE(Engine::probesAccepted(2, 3));
    EXPECT_FALSE(Engine::probesAccepted(2, 4));
    EXPECT_FALSE(Engine::probesAccepted(1, 2));
    EXPECT_TRUE(Engine::probesAccepted(2, 2));
    EXPECT_FALSE(Engine::probesAccepted(2, 5));

    // 60 s apart: 25 ms + 7.2 ms = 32.2 ms of tolerance.
    std::vector<LocalSearch::Hit> close = {{1000, 0, 0.5, 4}, {1000 + 0.032 * R, 60, 0.5, 4}};
    EXPECT_EQ(Engine::largestProbeGroup(close, R).size(), 2u);
    std::vector<LocalSearch::Hit> apart = {{1000, 0, 0.5, 4}, {1000 + 0.033 * R, 60, 0.5, 4}};
    EXPECT_EQ(Engine::largestProbeGroup(apart, R), std::vector<size_t>{0});
    // The largest group wins; on ties the earlier.
    std::vector<LocalSearch::Hit> three = {{50000, 0, 0.5, 4}, {1000, 12, 0.5, 4}, {1001, 24, 0.5, 4}};
    EXPECT_EQ(Engine::largestProbeGroup(three, R), (std::vector<size_t>{1, 2}));
}

TEST(EngineFinalDecision, OwnTimecodeNotes)
{
    using Pref = StampSettings::SyncPreference;
    struct Case {
        double framesOff; // positive: the clip's own timecode is later
        Pref prefer;
        std::string note;
        bool front;
        bool selected;
    };
    const Case cases[] = {
        {0.4, Pref::waveform, "Its own timecode already agrees, so it is left unticked", true, false},
        {-0.4999, Pref::timecode, "Its own timecode already agrees, so it is left unticked", true, false},
        // Exactly half a frame no longer agrees; the count rounds up to 1 frame.
        {0.5, Pref::waveform, "Its own timecode is 1 frame late; the waveform match is used (prefer waveform)", true,
         true},
        {-0.5, Pref::timecode, "Its own timecode is kept (prefer timecode); the waveform puts it 1 frame later", true,
         false},
        {1, Pref::waveform, "Its own timecode is 1 frame late; the waveform match is used (prefer waveform)", true, true},
        {-2, Pref::waveform, "Its own timecode is 2 frames early; the waveform match is used (prefer waveform)", true,
         true},
        {2.5, Pref::waveform, "Its own timecode is 3 frames late; the waveform match is used (prefer waveform)", true,
         true},
        {1, Pref::timecode, "Its own timecode is kept (prefer timecode); the waveform puts it 1 frame earlier", true,
         false},
        {-2, Pref::timecode, "Its own timecode is kept (prefer timecode); the waveform puts it 2 frames later", true,
         false},
        {2.6, Pref::waveform, "Its own timecode is 3 frames off, so the waveform match is used", false, true},
        {30, Pref::waveform, "Its own timecode is 1.2 s off, so the waveform match is used", false, true},
        {625, Pref::waveform, "", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.framesOff);
        double start = 0; // keeps (clock - start) x 25 exact at the boundaries
        auto v = Engine::verdictNotes("first", "", 0, 100, 10, std::string("warned"), 150.0,
                                      start + c.framesOff / 25, start, 25, c.prefer);
        EXPECT_EQ(v.selected, c.selected);
        std::vector<std::string> expected = {"first", "warned", "Large clock drift 150 ppm"};
        if (!c.note.empty())
            expected.insert(c.front ? expected.begin() : expected.end(), c.note);
        EXPECT_EQ(v.notes, expected);
    }
}

TEST(EngineFinalDecision, PlacementNotes)
{
    auto early = Engine::verdictNotes("", "Confirmed by 2 of 3 targeted checks", -1.5, 100, 10, std::nullopt, 100.0,
                                      std::nullopt, 0, 25, StampSettings::SyncPreference::waveform);
    EXPECT_EQ(early.notes, (std::vector<std::string>{"Confirmed by 2 of 3 targeted checks",
                                                     "Camera rolled 1.5 s before the master audio started"}));
    auto late = Engine::verdictNotes("", "", 95, 100, 5.6, std::nullopt, -101.0, std::nullopt, 0, 25,
                                     StampSettings::SyncPreference::waveform);
    EXPECT_EQ(late.notes, (std::vector<std::string>{"Camera kept rolling after the master audio stopped",
                                                    "Large clock drift -101 ppm"}));
    EXPECT_TRUE(Engine::verdictNotes("", "", 95, 100, 5.5, std::nullopt, std::nullopt, std::nullopt, 0, 25,
                                     StampSettings::SyncPreference::waveform)
                    .notes.empty());
}

TEST(EngineFinalDecision, ThresholdDecidesStatus)
{
    Engine::Verdict v{{"a", "b"}, true};
    ClipResult row(std::filesystem::path("/x/A.mp4"));
    row.confidence = 0.6;
    Engine::applyThreshold(row, v, "", 0.6);
    EXPECT_EQ(row.status, ClipResult::Status::matched);
    EXPECT_TRUE(row.selected);
    EXPECT_EQ(row.note, "a · b");

    // One ulp below the threshold is still a match: the comparison allows 1e-9
    // for confidences that went through arithmetic.
    row.confidence = std::nextafter(0.6, 0.0);
    Engine::applyThreshold(row, v, "", 0.6);
    EXPECT_EQ(row.status, ClipResult::Status::matched);
    EXPECT_TRUE(row.selected);
    row.confidence = 0.6 - 2e-9;
    Engine::applyThreshold(row, v, "", 0.6);
    EXPECT_EQ(row.status, ClipResult::Status::low);

    row.confidence = 0.55;
    Engine::applyThreshold(row, v, "", 0.6);
    EXPECT_EQ(row.status, ClipResult::Status::low);
    EXPECT_FALSE(row.selected);
    EXPECT_EQ(row.note, "Waveform match too weak to trust (55% < 60% needed)");

    Engine::applyThreshold(row, {{"Audio windows disagree on the position", "x"}, true},
                           "Audio windows disagree on the position", 0.6);
    EXPECT_EQ(row.note, "Audio windows disagree on the position — no reliable match");

    // A placement the targeted checks did not confirm is never a match, at
    // any threshold.
    const std::string faint = "Only one audio window found this place, too faintly to trust";
    for (double threshold : {0.6, 0.4, 0.0}) {
        row.confidence = 0.5;
        Engine::applyThreshold(row, {{faint}, true}, faint, threshold, false);
        EXPECT_EQ(row.status, ClipResult::Status::low) << threshold;
        EXPECT_FALSE(row.selected);
        EXPECT_EQ(row.note, faint + " — no reliable match");
    }
}

TEST(EngineClockCheck, OffsetsWrapIntoOneDay)
{
    EXPECT_DOUBLE_EQ(Engine::wrapDay(36005 - 35995), 10);
    EXPECT_DOUBLE_EQ(Engine::wrapDay(3 - 86398), 5);
    EXPECT_DOUBLE_EQ(Engine::wrapDay(43200), 43200);
    EXPECT_DOUBLE_EQ(Engine::wrapDay(-43200), 43200);
    EXPECT_DOUBLE_EQ(Engine::wrapDay(43201), -43199);
    EXPECT_DOUBLE_EQ(Engine::wrapDay(-86400 - 7), -7);
}

TEST(EngineClockCheck, GroupsAndGuesses)
{
    using Guesses = std::vector<std::pair<double, int>>;
    EXPECT_EQ(Engine::offsetGroups({9.0, 2.9, 0.0, 5.8}),
              (std::vector<std::vector<double>>{{0.0, 2.9, 5.8}, {9.0}}));
    EXPECT_EQ(Engine::clockGuessList({9.0, 2.9, 0.0, 5.8}), (Guesses{{2.9, 3}, {9.0, 1}}));
    // Equal sizes: the smaller offsets first. Only three groups are tried.
    EXPECT_EQ(Engine::clockGuessList({20, 10}), (Guesses{{10, 1}, {20, 1}}));
    EXPECT_EQ(Engine::clockGuessList({40, 30, 20, 10, 10.5}), (Guesses{{10.5, 2}, {20, 1}, {30, 1}}));
    // Exactly 3 s apart starts a new group.
    EXPECT_EQ(Engine::offsetGroups({0, 3}).size(), 2u);
}

TEST(EngineClockCheck, WhichClipsTeachAndWhichAreRetried)
{
    ClipResult clip(std::filesystem::path("/shoot/CamA/A001.mp4"));
    clip.camera = "CamA";
    EXPECT_EQ(Engine::cameraKey(clip), "CamA|CamA");

    clip.status = ClipResult::Status::matched;
    clip.confidence = 0.9;
    clip.matchedLabel = 100;
    clip.clockSeconds = 90;
    clip.rate = FrameRate{25, 1};
    EXPECT_TRUE(Engine::isConfident(clip));
    clip.confidence = 0.89;
    EXPECT_FALSE(Engine::isConfident(clip));
    EXPECT_FALSE(Engine::isWeak(clip));

    for (auto status : {ClipResult::Status::low, ClipResult::Status::noMatch}) {
        clip.status = status;
        EXPECT_TRUE(Engine::isWeak(clip));
    }
    clip.status = ClipResult::Status::failed;
    EXPECT_FALSE(Engine::isWeak(clip));
    clip.status = ClipResult::Status::low;
    clip.rate.reset();
    EXPECT_FALSE(Engine::isWeak(clip));

    EXPECT_EQ(Engine::clockNote(1), "Found where the camera clock points (its offset learned from 1 other clip)");
    EXPECT_EQ(Engine::clockNote(3), "Found where the camera clock points (its offset learned from 3 other clips)");
    EXPECT_EQ(Engine::placedMoreLine(1), "Camera clock check placed 1 more clip");
    EXPECT_EQ(Engine::placedMoreLine(2), "Camera clock check placed 2 more clips");
}

} // namespace
} // namespace kn
