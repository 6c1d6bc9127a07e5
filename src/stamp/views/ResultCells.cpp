/*
 * Turns one ClipResult into the strings, colours and sizes that a results row shows. Each function
 * reads the clip as it stands and stores nothing, so calls need no order and a changed clip shows
 * at the next call. Progress and confidence pass through unitFraction before they are drawn or
 * printed. The master, offset and drift functions ask showsMatchFacts first, because a clip can
 * still hold an earlier run's values. A missing value becomes a dash where the cell needs some
 * text, and nullopt where a second line can be left out.
 */
#include "stamp/views/ResultCells.h"

#include <algorithm>
#include <cmath>

#include "core/text/Format.h"
#include "core/timecode/Timecode.h"
#include "modelkit/DisplayText.h"
#include "ui/style/Palette.h"
#include "ui/style/StatusColors.h"

namespace kn {

namespace {

using Status = ClipResult::Status;

const QString kDash = QStringLiteral("—");

// A fraction from the engine, kept finite and within 0 ... 1 for drawing.
double unitFraction(double value)
{
    // The finite test comes first because std::clamp passes NaN through. Infinity gives 0 as well,
    // so it draws as empty, not full.
    return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
}

} // namespace

QString fileNameText(const ClipResult& c)
{
    return displayName(c.id);
}

QString folderNameText(const ClipResult& c)
{
    return displayName(c.id.parent_path());
}

QString fpsText(const ClipResult& c)
{
    return c.rate ? QString::fromStdString(c.rate->description()) : kDash;
}

QString lengthText(const ClipResult& c)
{
    return QString::fromStdString(formatDuration(c.duration));
}

QString startTCText(const ClipResult& c)
{
    return c.proposed ? QString::fromStdString(c.proposed->description()) : QStringLiteral("— — : — —");
}

const QColor& startTCColor(const ClipResult& c)
{
    // The missing proposal is tested first, so a clip that needs attention but has no proposal
    // stays dim.
    if (!c.proposed)
        return Palette::textTertiary();
    return c.needsAttention() ? Palette::orange() : Palette::amber();
}

std::optional<QString> previousTCText(const ClipResult& c)
{
    if (!c.existingTC || c.status == Status::stamped)
        return std::nullopt;
    return QStringLiteral("was ") + displayText(*c.existingTC);
}

QString statusLabel(const ClipResult& c)
{
    if (c.status == Status::stamped && c.verified == true)
        return statusText(c.status) + QStringLiteral(" ✓");
    return statusText(c.status);
}

double spinnerFraction(const ClipResult& c)
{
    // The floor is applied after the clamp, so a NaN progress also gives 0.05, an arc of 18
    // degrees.
    return std::max(unitFraction(c.progress), 0.05);
}

int statusGlowRadius(const ClipResult& c)
{
    return c.status == Status::matched || c.status == Status::stamped ? 4 : 0;
}

bool showsConfidenceBar(const ClipResult& c)
{
    return c.proposed || c.status == Status::low || c.status == Status::noMatch;
}

QString confidenceText(double confidence)
{
    // 0.875 scales to 87.5 and reads "88%"; NaN reads "0%" and 1.2 reads "100%".
    return QString::number(static_cast<long long>(std::round(unitFraction(confidence) * 100))) + QStringLiteral("%");
}

const QColor& confidenceColor(double confidence, double threshold)
{
    // Compares the unrounded value: with a threshold of 0.88, a confidence of 0.876 reads "88%"
    // and is still orange.
    return confidence >= threshold ? Palette::green() : Palette::orange();
}

double confidenceFillWidth(double barWidth, double confidence)
{
    // The 3 px floor can be wider than a very narrow bar, so the caller has to cap the result at
    // the bar's width.
    return std::max(barWidth * unitFraction(confidence), 3.0);
}

QString confidenceHelp(const ClipResult& c)
{
    return QStringLiteral("Match strength ") + QString::fromStdString(text::fixed(c.psr, 1))
        + QStringLiteral("× the next best position · ") + QString::number(c.agreeing) + QStringLiteral(" of ")
        + QString::number(c.windows) + QStringLiteral(" audio windows agree");
}

bool showsMatchFacts(const ClipResult& c)
{
    // Invalidating and starting an analysis reset a row's verdict but keep
    // its other fields, the earlier run's findings among them.
    return c.status != Status::waiting && c.status != Status::analyzing;
}

QString masterText(const ClipResult& c)
{
    return c.master.empty() || !showsMatchFacts(c) ? kDash : displayText(c.master);
}

std::optional<QString> offsetText(const ClipResult& c)
{
    // Tests for a missing offset, not for zero: a clip that starts with its master still gets its
    // line.
    if (!c.offsetInMaster || !showsMatchFacts(c))
        return std::nullopt;
    return QStringLiteral("at ") + QString::fromStdString(text::fixed(*c.offsetInMaster, 3)) + QStringLiteral(" s");
}

QString driftText(const ClipResult& c)
{
    if (!c.driftPPM || !showsMatchFacts(c))
        return kDash;
    // Like "%+.0f": the sign always shown; a drift of less than half a ppm
    // has none to show ("-0" would say the clock runs slow).
    std::string number = text::fixed(*c.driftPPM, 0);
    if (number == "-0")
        number = "0";
    // A drift of -0.3 arrives here as "0" and leaves as "+0"; 3.2 goes from "3" to "+3", and
    // -150.2 keeps its own minus.
    if (number.empty() || (number[0] != '-' && number[0] != '+'))
        number.insert(number.begin(), '+');
    return QString::fromStdString(number) + QStringLiteral(" ppm");
}

const QColor& driftColor(const ClipResult& c)
{
    // Judges the unrounded drift: 100.4 reads "+100 ppm" in orange, while exactly 100 stays dim.
    return c.driftPPM && showsMatchFacts(c) && std::abs(*c.driftPPM) > 100 ? Palette::orange()
                                                                             : Palette::textTertiary();
}

QString notesText(const ClipResult& c)
{
    return displayText(c.note);
}

const QColor& notesColor(const ClipResult& c)
{
    return c.needsAttention() ? Palette::orange() : Palette::textSecondary();
}

int resultsTableMinimumHeight(size_t rows)
{
    // Taking the minimum before the cast keeps the sum small for any row count: 0 rows give 34, 2
    // give 106, 3 or more give 142. The 36 must match the height in ResultsDelegate::sizeHint.
    return static_cast<int>(std::min<size_t>(rows, kLeastTableRows)) * 36 + 34;
}

} // namespace kn
