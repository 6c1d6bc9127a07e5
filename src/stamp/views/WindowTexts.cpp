#include "stamp/views/WindowTexts.h"

#include <algorithm>
#include <set>
#include <string>

#include <QStringList>

#include "core/text/Format.h"
#include "core/timecode/Timecode.h"

namespace kn {

namespace {

const QString kRangeDash = QStringLiteral(" – ");

QString plural(int64_t n)
{
    return n == 1 ? QString() : QStringLiteral("s");
}

QString duration(double seconds)
{
    return QString::fromStdString(formatDuration(seconds));
}

// The part of a range before its first dash, or after its last; a range
// without a dash gives itself whole.
QString rangeStart(const QString& range)
{
    const qsizetype at = range.indexOf(kRangeDash);
    return at < 0 ? range : range.left(at);
}

QString rangeEnd(const QString& range)
{
    const qsizetype at = range.lastIndexOf(kRangeDash);
    return at < 0 ? range : range.mid(at + kRangeDash.size());
}

} // namespace

QString masterCountLabel(size_t count)
{
    return count == 1 ? QStringLiteral("WAV file") : QStringLiteral("WAV files");
}

QString clipCountLabel(size_t count)
{
    return count == 1 ? QStringLiteral("clip") : QStringLiteral("clips");
}

QString masterDetail(const std::vector<SegmentSummary>& segments, size_t masterCount, double masterSeconds,
                     bool reading)
{
    if (segments.empty()) {
        if (masterCount == 0)
            return {};
        if (reading)
            return QStringLiteral("Reading…");
        // Every file was tried and none gave any audio; the status card says why for each.
        return masterCount == 1 ? QStringLiteral("Can't read this file")
                                : QStringLiteral("Can't read any of these files");
    }

    const auto any = [&](auto test) { return std::any_of(segments.begin(), segments.end(), test); };
    QStringList kinds;
    if (any([](const SegmentSummary& s) { return s.ltcUsed; }))
        kinds << QStringLiteral("LTC track");
    if (any([](const SegmentSummary& s) { return s.embedded && !s.ltcUsed; }))
        kinds << QStringLiteral("embedded TC");
    if (any([](const SegmentSummary& s) { return !s.embedded && !s.ltcUsed; }))
        kinds << QStringLiteral("no TC");

    // The span covers the recordings that carry timecode: one without any
    // counts from zero, and spanning from it to a timecoded one would join
    // two clocks that have nothing to do with each other. When none has
    // timecode, all of them give the span.
    std::vector<const SegmentSummary*> timed;
    for (const SegmentSummary& s : segments)
        if (s.embedded || s.ltcUsed)
            timed.push_back(&s);
    if (timed.empty())
        for (const SegmentSummary& s : segments)
            timed.push_back(&s);

    const auto count = static_cast<int64_t>(segments.size());
    return QString::number(count) + QStringLiteral(" recording") + plural(count) + QStringLiteral(" · ")
        + duration(masterSeconds) + QStringLiteral(" · ") + kinds.join(QStringLiteral(" + ")) + QLatin1Char('\n')
        + rangeStart(timed.front()->range) + kRangeDash + rangeEnd(timed.back()->range);
}

QString clipDetail(std::span<const ClipResult> clips, double footageSeconds)
{
    // Rates by their value, each once; a text that is not a number counts as 0.
    std::vector<std::pair<double, std::string>> rates;
    std::set<std::string> cameras;
    for (const ClipResult& c : clips) {
        if (!c.camera.empty())
            cameras.insert(c.camera);
        if (!c.rate)
            continue;
        std::string text = c.rate->description();
        if (std::none_of(rates.begin(), rates.end(), [&](const auto& r) { return r.second == text; }))
            rates.emplace_back(text::parseDouble(text).value_or(0), std::move(text));
    }
    std::stable_sort(rates.begin(), rates.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    QStringList rateTexts;
    for (const auto& [value, text] : rates)
        rateTexts << QString::fromStdString(text) + QStringLiteral(" fps");
    QString line = duration(footageSeconds) + QStringLiteral(" of footage · ") + rateTexts.join(QStringLiteral(", "));
    if (cameras.size() >= 2)
        line += QStringLiteral(" · ") + QString::number(cameras.size()) + QStringLiteral(" cameras");
    return line;
}

QString coresText(int cores)
{
    return QString::number(cores) + QStringLiteral(" cores");
}

QString stampConfirmationTitle(int64_t readyClips)
{
    return QStringLiteral("Stamp ") + QString::number(readyClips) + QStringLiteral(" file") + plural(readyClips)
        + QStringLiteral(" in place?");
}

QString stampConfirmationMessage()
{
    return QStringLiteral("A timecode track is written into each selected camera file. Picture and sound are not "
                          "touched, and you can undo it with Restore Originals.");
}

QString restoreConfirmationTitle(int64_t restorableClips)
{
    return QStringLiteral("Restore ") + QString::number(restorableClips) + QStringLiteral(" file")
        + plural(restorableClips) + QStringLiteral(" to the original?");
}

QString restoreConfirmationMessage()
{
    return QStringLiteral("This removes the timecode this app wrote and returns each file to exactly how it was.");
}

} // namespace kn
