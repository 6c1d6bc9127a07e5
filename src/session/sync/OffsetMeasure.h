#pragma once

// The measurement behind the sample-accurate pass: one audio item, already
// placed within 0.13 s of its true place, compared with the clock's sound at
// 48 kHz in many 2-s windows over its whole length. It finds the item's offset
// to the sample, a steady clock drift of its recorder, and the places where the
// offset jumps (a restarted recorder, a file joined from pieces), where the item
// is to be cut. It only measures; the pass writes the result into the timeline.
//
// The work is split in two so that each half can be checked on its own:
// measuring (readers in, one (time, offset, loudness) triple per window out)
// and analysing (those triples in, a result out).
//
//     auto result = OffsetMeasure::refine("Lav 1 lav.wav", itemReader, masterReader, 600.0, 3600.0);
//     // result->offset: seconds the item's sound lies later in the master than placed

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kn::OffsetMeasure {

// Samples at 48 kHz from a start time for a duration, both in seconds, or
// nothing. An item reader counts time from the item's first sample, the master
// reader in clock time. Readers are called from several threads at once.
using Reader = std::function<std::optional<std::vector<float>>(double start, double duration)>;

inline constexpr double kRate = 48000;      // samples per second of every reader
inline constexpr double kWindow = 2;        // seconds of item sound per window
inline constexpr double kMargin = 0.15;     // seconds of master sound on each side

struct Piece {
    double from = 0;   // item seconds where the piece starts
    double to = 0;     // item seconds where it ends
    double offset = 0; // seconds, added to Result::offset for this piece

    friend bool operator==(const Piece&, const Piece&) = default;
};

struct Result {
    double offset = 0;        // seconds the item's sound lies later in the master than placed, at item time 0
    double drift = 0;         // extra offset per second of item time; 0 when none was accepted
    std::vector<Piece> pieces; // at least one, in time order, covering 0 to the item's length
    int windows = 0;          // windows that gave a measurement
    int loud = 0;             // loud windows among them
    double agreeBefore = 0;   // 0 to 1: loud windows within 1 ms of the place before refining
    double agreeAfter = 0;    // 0 to 1: loud windows within 1 ms of their piece's refined offset

    friend bool operator==(const Result&, const Result&) = default;
};

// One measured window.
struct Window {
    double time = 0;     // the window's middle, item seconds
    double offset = 0;   // seconds
    double loudness = 0; // dB, 10 x log10 of the item window's mean square

    friend bool operator==(const Window&, const Window&) = default;
};

// The whole measurement of one item of d seconds placed at s0 seconds on the
// clock; nothing when there is too little clear shared sound to be sure. Blocks
// until every window is measured. The label only names the dump file.
std::optional<Result> refine(const std::string& label, const Reader& item, const Reader& master, double d,
                             double s0);

// Measuring.

// Start times of the 2-s windows of an item of d seconds: none up to 3 s, else
// from 0.5 s on every d / 1200 seconds, clamped to 2 ... 5.
std::vector<double> windowStarts(double d);

// One window from item time t: where the item's sound lies in the master
// around s0 + t, as (t + 1, offset, loudness); nothing for a window whose reads
// fail or fall short, that is silent, or whose correlation peak is weak.
std::optional<Window> measureWindow(double t, const Reader& item, const Reader& master, double s0);

// Every window measured in parallel; the ones that gave a measurement, in
// window order.
std::vector<Window> measureWindows(const std::vector<double>& starts, const Reader& item, const Reader& master,
                                   double s0);

// Analysing.

// The result from the measured windows of an item of d seconds; the item
// reader is read only to find quiet places for cuts.
std::optional<Result> analyse(const std::vector<Window>& windows, double d, const Reader& item);

// Sorted ascending: the middle value, the mean of the two middle ones for an
// even count, 0 for none.
double median(std::vector<double> values);

// The most values that lie within `tolerance` of each other (the first such
// run of the sorted values on a tie) and their median; (0, 0) for none.
std::pair<size_t, double> largestCluster(std::vector<double> values, double tolerance);

// The middle of the quietest 20 ms of the item between a and b (item seconds),
// (a + b) / 2 when the item cannot be read there.
double quietestPoint(const Reader& item, double a, double b);

// The dump of the measured windows: "%.3f,%.6f,%.1f" of time, offset and
// loudness per window, lines joined by line feeds, no line feed at the end.
std::string dumpText(const std::vector<Window>& windows);

// Writes dumpText into folder / label (every "/" made "_") + ".csv", atomically;
// a failed write is ignored, and a missing folder is not made.
void writeDump(const std::string& folder, const std::string& label, const std::vector<Window>& windows);

} // namespace kn::OffsetMeasure
