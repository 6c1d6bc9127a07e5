#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/audio/MasterTimeline.h"
#include "core/matching/ClipResult.h"
#include "core/matching/LocalSearch.h"
#include "core/matching/MasterIndex.h"
#include "core/matching/StampSettings.h"
#include "core/timecode/FrameRate.h"

namespace kn {

struct CameraProbe;

namespace LocalSearch {
// One targeted-check probe that counts: where it puts the clip's first video
// frame (working-rate samples), when its sound starts in the clip (seconds),
// and its correlation and peak-to-sidelobe ratio.
struct Hit {
    double videoPos = 0;
    double t = 0;
    double r = 0;
    double psr = 0;
};
} // namespace LocalSearch

// The matching driver. One engine holds the settings and master recordings of
// an analysis, the index built from them, a cancellation flag and four
// callbacks. Its run reads and indexes the master audio once, matches every
// clip in a bounded group, retries weak clips against camera clocks and hands
// back one row per clip. The probe and stamp groups need no engine object.
//
// Callbacks are called from worker threads, also several at once.
class Engine {
public:
    // One audio window of a clip, in seconds on the clip's timeline.
    struct Window {
        double start = 0;
        double length = 0;
        friend bool operator==(const Window&, const Window&) = default;
    };

    // One index hit seen from one window.
    struct Cand {
        MasterIndex::Hit hit;
        // The master sample (working rate, hit's segment) of the clip's first
        // video frame if this hit is right.
        double videoPos = 0;
        double t = 0;  // the window's start as the sound reader reported it
        int win = 0;   // window number in plan order
        int rank = 0;  // place in the window's search result (0 = its best hit)
    };
    using Cluster = std::vector<Cand>;

    // Where the targeted checks put the clip.
    struct TargetedResult {
        double videoPos = 0; // working-rate samples
        std::optional<double> driftPPM;
        int agreeing = 0;    // at least 2
        int planned = 0;     // 2 to 6
    };

    // Two stretches of a clip's sound, each as (first sample, count).
    struct SoundParts {
        std::pair<size_t, size_t> first, second;
        friend bool operator==(const SoundParts&, const SoundParts&) = default;
    };

    using ProgressCallback = std::function<void(const std::string& phase, double fraction)>;
    using ClipCallback = std::function<void(const ClipResult&)>;
    using LogCallback = std::function<void(const std::string&)>;
    using ClipProgressCallback = std::function<void(const std::filesystem::path& url, double fraction)>;
    using StampSink = std::function<void(const ClipResult&, const std::string& line)>;

    // Engine.init: the settings, an empty timeline, no index, not cancelled,
    // cores = the usable processor count, callbacks that do nothing.
    explicit Engine(StampSettings settings);
    static std::shared_ptr<Engine> init(StampSettings settings) { return std::make_shared<Engine>(std::move(settings)); }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    StampSettings settings;
    MasterTimeline timeline;
    std::shared_ptr<const MasterIndex> index;
    std::atomic<bool> cancelled{false};
    const int cores;
    ProgressCallback onProgress;
    ClipCallback onClip;
    LogCallback onLog;
    ClipProgressCallback onClipProgress;

    // Loads the master files and applies the settings' start choice, reading a
    // typed start at `rate`. Never fails. With `channelsPerFile`, only the
    // first that many channels of each file are read and matched on.
    void loadMasters(const std::vector<std::filesystem::path>& urls, const FrameRate& rate,
                     std::optional<int64_t> channelsPerFile = std::nullopt);

    // The analysis: one row per input clip, in input order. Blocks the caller;
    // never fails.
    std::vector<ClipResult> run(const std::vector<ClipResult>& clips);

    // Whether the master audio of the timeline as loaded now has been read
    // to its end, by this run or an earlier one: until then the takes name
    // no channels matched on and the segments hold no LTC. Not while a run
    // reads it.
    bool hasReadCurrentAudio() const;

    // Probes every file with at most max(4, n) at once; each fresh row goes to
    // the sink (from a worker thread) the moment it is complete.
    static void probeClips(const std::vector<std::filesystem::path>& urls, const std::optional<FrameRate>& rate,
                           const ClipCallback& sink, int n);
    static void probeClip(const std::filesystem::path& url, const std::optional<FrameRate>& rate,
                          const ClipCallback& sink);

    // Stamps every clip with a proposal, min(8, max(2, n)) at once, and
    // verifies it; the sink gets the updated row and its log line.
    static void stampClips(const std::vector<ClipResult>& clips, const StampSink& sink, int n);
    static void stampClip(const ClipResult& clip, const StampSink& sink);

    // Matches one clip against the index, its searches using `workers`
    // threads. cutShort, when given, is set when cancellation stopped any of
    // its reading or searching early.
    ClipResult matchClip(ClipResult clip, const MasterIndex& index, int workers,
                         const std::function<void(double)>& progress, bool* cutShort = nullptr);

    // Re-checks an expected placement with short probes searched within
    // `radius` seconds of it. Throws what the camera sound reader throws.
    std::optional<TargetedResult> targetedChecks(const ClipResult& clip, const CameraProbe& probe, size_t segment,
                                                 const MasterIndex& index, double expected, double radius,
                                                 bool* cutShort = nullptr);

    // The parts check of a short clip (see soundParts): do both parts of
    // `sound`, its window's samples at the index's rate, find the place again
    // where the window's first sample lies at `expected` (working-rate
    // samples of the segment)?
    bool partsConfirm(std::span<const float> sound, const SoundParts& parts, size_t segment, double expected,
                      double rate) const;

    // Turns an accepted placement into the row's verdict. A placement that is
    // not confirmed (see confirmationNeeded) is never matched, whatever the
    // threshold.
    void finishClip(ClipResult& result, size_t segment, std::optional<double> drift, const FrameRate& clipRate,
                    double videoPos, double soundLength, const std::string& firstNote,
                    const std::string& secondNote, bool confirmed = true) const;

    // Retries the weak clips from the clock offsets their camera's confident
    // clips show.
    std::vector<ClipResult> checkCameraClocks(std::vector<ClipResult> clips, const MasterIndex& index);

    // ---- Decision rules on plain values ----

    // Up to nine windows spread evenly over the usable sound.
    static std::vector<Window> planWindows(double duration, double audioStart, double windowSeconds);

    // Index search workers per clip so that the clips matched at once use
    // about `cores` workers together.
    static int threadsPerClip(int cores, size_t clipsToMatch);

    // Label seconds of the master timecode at a working-rate position of a
    // segment (for placements seen in two segments).
    using LabelAt = std::function<double(int64_t segment, double videoPos)>;
    // Does m agree with the placement (seg, vp, t0)? Without labelAt only
    // candidates of the same segment can agree.
    static bool agrees(const Cand& m, int64_t seg, double vp, double t0, double rate, const LabelAt& labelAt);
    // Every candidate seeds a cluster of the lowest-rank agreeing candidate of
    // every other window (same segment only). A candidate that is not its
    // window's best hit and has under 0.2 of its peak (psr < 0.2) neither
    // seeds nor joins one, unless no other candidate is left.
    static std::vector<Cluster> buildClusters(const std::vector<std::vector<Cand>>& windows, double rate);
    static double clusterScore(const Cluster& cluster);
    static bool clusterOrder(const Cluster& a, const Cluster& b);
    static void sortClusters(std::vector<Cluster>& clusters);
    static void sortByTime(Cluster& cluster);
    // Does a window read at (s, N samples) lie at least half inside a segment
    // of segmentLength samples when the clip's first frame is at vp?
    static bool isCovered(double s, int64_t count, double vp, double videoStart, double rate, int64_t segmentLength);
    // Confidence of the best cluster before any doubt.
    static double baseConfidence(const Cluster& best);

    // The peak-to-rival ratio a targeted probe must reach to count. A
    // placement that rests on a single window needs that window's hit to
    // stand out as much, or it has no more evidence than one probe.
    static constexpr double kAgreeingPsr = 3;
    // The shortest usable span of sound the targeted checks plan probes for
    // (seconds): a clip with less sound never gets them.
    static constexpr double kShortestChecked = 4;
    static bool isTooShortToCheck(double soundSeconds) { return !(soundSeconds >= kShortestChecked); }
    // Does the clip's sound, starting at soundStart (working-rate samples of
    // the segment) and soundSamples long, lie more outside the segment's
    // audio than in it?
    static bool isMostlyOutside(double soundStart, double soundSamples, int64_t segmentLength);
    // Why the best cluster cannot carry the placement on its windows' word
    // alone, so that it must be confirmed: one window whose hit stands out
    // less than kAgreeingPsr (the note says when the clip's soundSeconds are
    // too few for the targeted checks), or one window that puts most of the
    // clip outside the master audio (where nothing can be checked). Nothing
    // when the windows suffice. Two or more agreeing windows always do.
    static std::optional<std::string> confirmationNeeded(const Cluster& best, bool mostlyOutside,
                                                         double soundSeconds);

    // A clip too short for the targeted checks whose one window found its
    // place faintly is confirmed by the sound it carries, wherever in the
    // clip that lies: the stretch of the window's sound that rises above the
    // camera's own noise is cut into halves, and each, searched on its own
    // within kPartRadius seconds of where the window puts it, must find that
    // place again, to within kPartTolerance seconds, as clearly as a targeted
    // probe must (kAgreeingPsr). Sound the recorder never heard finds its
    // chance place with one part at most. Sound heard more than once (music
    // played back in every take) finds every copy with both, so a place whose
    // parts would confirm another place the window found as well is not
    // confirmed either. Halves of the sound rather than of the clip's time:
    // an insert cut across a pause has a half of room tone that can find
    // nothing. Measured (bench/short_speech_bench, 16 ten-minute dialogues;
    // bench/short_clip_bench, 8 seeds): of the true clips of 2 to 4 s found
    // at their place whose window stood out under psr 3, the halves of their
    // time confirmed 38 of 227, the halves of their sound 148; of 3,299 such
    // windows of sound the master never heard (other words, other takes of
    // the same lines) none was confirmed, and where both parts came back
    // within 2 ms (20 of them) the lower peak ratio was at most 2.0. Cutting
    // the sound where half its energy lies instead confirmed 13 more true
    // clips, but let a stranger's last 0.1 s reach 2.9 beside a part that
    // was nearly its whole window.
    static constexpr double kPartRadius = 0.3;
    static constexpr double kPartTolerance = 0.002;
    // A part shorter than this (seconds) is too little sound to search.
    static constexpr double kShortestPart = 0.1;
    // The confidence of a place both parts confirm: as sure as two agreeing
    // targeted probes make a longer clip.
    static constexpr double kPartsConfidence = 0.85;
    // May the parts of its sound confirm the best cluster? Only where a lone
    // window found the place faintly (psr under kAgreeingPsr), the clip's
    // soundSeconds are too few for the targeted checks, and its sound lies at
    // least half inside the master audio: the targeted checks are the
    // confirmation of a longer clip, and the part of a clip outside the
    // master audio cannot be checked at all.
    static bool partsMayConfirm(const Cluster& best, bool mostlyOutside, double soundSeconds);
    // Does one part's search (nothing when it found nothing) confirm the
    // place `expected` (working-rate samples of the part's first sample)?
    static bool partConfirms(const std::optional<LocalSearch::Result>& found, double expected, double rate);
    // The two parts of a window's sound that carry it, as (first sample,
    // count): the halves of the stretch from its first to its last 20 ms
    // frame above 1.5 times its noise floor (the 20th percentile of its
    // frames' band-passed energy, smoothed over 100 ms), with 50 ms of margin
    // on either side. Sound as even as that nowhere (music, a crowd, or only
    // the camera's noise) has the window's halves as parts. Nothing for
    // digital silence or where a part would be shorter than kShortestPart.
    static std::optional<SoundParts> soundParts(std::span<const float> sound, double rate);

    // The doubts about the best cluster (clusters sorted, best first; the
    // best sorted by time).
    struct Doubts {
        double confidence = 0;
        std::string note;
    };
    static Doubts applyDoubts(double confidence, const std::vector<Cluster>& clusters,
                              const std::vector<std::vector<Cand>>& coveredWithout, int64_t seg, double vp,
                              double t0, double rate, const LabelAt& labelAt);

    // Targeted-check plan over the usable span of the clip's sound.
    struct ProbePlan {
        double start0 = 0;
        double span = 0;    // U
        int count = 0;      // C
        double length = 0;  // L, seconds
        double startOf(int i) const { return count > 1 ? start0 + i * (span - length) / (count - 1) : start0; }
    };
    static std::optional<ProbePlan> planProbes(double videoStart, double audioStart, double duration,
                                               double expected, int64_t segmentSamples, double rate, double radius);
    // The probes of the largest agreeing group (the earliest on ties), by index.
    static std::vector<size_t> largestProbeGroup(const std::vector<LocalSearch::Hit>& hits, double rate);
    // More than half of the planned probes agree.
    static bool probesAccepted(size_t agreeing, int planned) { return planned < 2 * int(agreeing); }

    // What the final decision writes besides the master fields.
    struct Verdict {
        std::vector<std::string> notes;
        bool selected = true;
    };
    // The notes and selection from the placement facts (before the threshold).
    static Verdict verdictNotes(const std::string& firstNote, const std::string& secondNote, double positionSeconds,
                                double segmentSeconds, double soundLength, const std::optional<std::string>& warning,
                                std::optional<double> drift, std::optional<double> clockSeconds, double start,
                                int64_t nominal, StampSettings::SyncPreference prefer);
    // Status, selection and note by the threshold; an unconfirmed placement
    // is low whatever the threshold.
    static void applyThreshold(ClipResult& result, const Verdict& verdict, const std::string& firstNote,
                               double threshold, bool confirmed = true);

    // Clock offsets of one camera: wrapped into (-43200, 43200].
    static double wrapDay(double seconds);
    static std::string cameraKey(const ClipResult& clip);
    static std::vector<std::vector<double>> offsetGroups(std::vector<double> offsets);
    static void sortOffsetGroups(std::vector<std::vector<double>>& groups);
    // (offset, members) of up to three groups, largest first.
    static std::vector<std::pair<double, int>> clockGuessList(const std::vector<double>& offsets);
    static bool isConfident(const ClipResult& clip);
    static bool isWeak(const ClipResult& clip);
    static std::string clockNote(int members);
    static std::string placedMoreLine(int n);

private:
    struct RunState;
    // The segments whose master audio an earlier run read in full before it
    // was cancelled (so before indexing). A reload of the timeline makes new
    // segments, so the audio of the segments loaded now is read again.
    std::optional<std::vector<std::weak_ptr<const MasterSegment>>> audioReadFor_;

    ClipResult matchChild(const ClipResult& clip, RunState& state, bool* cutShort);
    void reportClipProgress(RunState& state, const std::filesystem::path& url, double p);
    std::optional<std::pair<size_t, ClipResult>> tryClockGuess(size_t i, const ClipResult& clip,
                                                               const std::vector<std::pair<double, int>>& guesses,
                                                               const MasterIndex& index);
    void clockGuesses(std::vector<ClipResult>& clips, const std::map<std::string, std::vector<double>>& learned,
                      const MasterIndex& index);
    // The callbacks an owner may leave empty are only called when set.
    void log(const std::string& line) const;
    void reportClip(const ClipResult& clip) const;
    void progress(const std::string& phase, double fraction) const;
};

} // namespace kn
