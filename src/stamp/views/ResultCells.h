#pragma once

#include <optional>

#include <QColor>
#include <QString>

#include "core/matching/ClipResult.h"

namespace kn {

// The texts and colours of the results table's cells, one function each, so
// the table model, its painter and the tests share one definition. Pure.

// "A001.mp4" and "CamA" (the folder holding it).
QString fileNameText(const ClipResult& c);
QString folderNameText(const ClipResult& c);
// "25", "23.976" or "—".
QString fpsText(const ClipResult& c);
// "12.0 s", "4 min 05 s".
QString lengthText(const ClipResult& c);

// "10:00:04:12", or "— — : — —" without a proposal.
QString startTCText(const ClipResult& c);
// Dim without a proposal, orange when the clip needs attention, else amber.
const QColor& startTCColor(const ClipResult& c);
// "was 10:00:00:00" under the proposal, while the clip is not stamped.
std::optional<QString> previousTCText(const ClipResult& c);

// "Ready", "Stamped ✓" (stamped and read back)...
QString statusLabel(const ClipResult& c);
// The spinner's fraction while analysing: never below 5 %.
double spinnerFraction(const ClipResult& c);
// A glow behind the status dot of matched and stamped rows.
int statusGlowRadius(const ClipResult& c);

// Whether the confidence shows as a bar (a proposal, or a low or no match);
// otherwise the cell is a dim "—".
bool showsConfidenceBar(const ClipResult& c);
// "88%": the confidence to the nearest whole percent, halves away from zero.
QString confidenceText(double confidence);
// Green at or above the threshold, orange below.
const QColor& confidenceColor(double confidence, double threshold);
// The bar's fill width: the confidence's share of the bar, at least 3 px.
double confidenceFillWidth(double barWidth, double confidence);
// "Match strength 4.2× the next best position · 5 of 6 audio windows agree".
QString confidenceHelp(const ClipResult& c);

// Whether the row's state has the facts an analysis found (the master, the
// offset, the drift): not while it waits for an analysis or is being
// analysed, when those of an earlier run no longer hold.
bool showsMatchFacts(const ClipResult& c);

// The master's name or "—"; "at 12.345 s" when the offset is known.
QString masterText(const ClipResult& c);
std::optional<QString> offsetText(const ClipResult& c);

// "+3 ppm", "-150 ppm" or "—"; orange beyond 100 ppm either way, else dim.
// A drift that rounds to nothing reads "+0 ppm", whichever its sign.
QString driftText(const ClipResult& c);
const QColor& driftColor(const ClipResult& c);

QString notesText(const ClipResult& c);
// Orange when the clip needs attention, else secondary.
const QColor& notesColor(const ClipResult& c);

// The rows the table shows at the least, however short the window: the
// cards above it scroll away first.
constexpr size_t kLeastTableRows = 3;
// The table's least height: up to kLeastTableRows rows of 36 px and the 34-px header.
int resultsTableMinimumHeight(size_t rows);

} // namespace kn
