#include "stamp/model/SegmentSummary.h"

#include <algorithm>

#include <QStringList>

#include "core/audio/MasterSegment.h"
#include "core/audio/MasterTimeline.h"
#include "modelkit/DisplayText.h"

namespace kn {

namespace {

// The label of the first take's channel `ch` of file `file`; "?" when the take
// lists no such channel.
QString channelLabel(const MasterTake& take, int64_t file, int64_t ch)
{
    for (const MasterTake::Channel& c : take.channels())
        if (c.file == file && c.ch == ch)
            return displayText(c.label);
    return QStringLiteral("?");
}

// The labels of the first kListedChannels channels, and how many channels
// there are in all.
QStringList channelLabels(const MasterTake& take, bool analysed, int64_t& total)
{
    QStringList labels;
    if (!analysed) {
        total = static_cast<int64_t>(take.channels().size());
        for (int64_t i = 0; i < total && i < kListedChannels; ++i)
            labels << displayText(take.channels()[static_cast<size_t>(i)].label);
    } else {
        total = static_cast<int64_t>(take.activeChannels.size());
        for (int64_t i = 0; i < total && i < kListedChannels; ++i) {
            const MasterTake::ActiveChannel& a = take.activeChannels[static_cast<size_t>(i)];
            labels << channelLabel(take, a.file, a.ch);
        }
    }
    return labels;
}

// "Ch1 · Ch2 · … · Ch32 + 65503 more": the labels given, and how many
// channels they leave out.
QString joinedChannels(const QStringList& labels, const QString& joiner, int64_t unlisted)
{
    QString text = labels.join(joiner);
    if (unlisted > 0)
        text += QStringLiteral(" + ") + QString::number(unlisted) + QStringLiteral(" more");
    return text;
}

QString rateText(const MasterSegment& segment, const MasterTake& take)
{
    std::optional<FrameRate> rate;
    for (const auto& file : take.files())
        if (file->tcRate()) {
            rate = file->tcRate();
            break;
        }
    if (!rate)
        rate = segment.ltcRate;
    if (!rate)
        return QStringLiteral("rate n/a");
    return QString::fromStdString(rate->description()) + QStringLiteral(" fps");
}

} // namespace

SegmentSummary makeSegmentSummary(const MasterSegment& segment, const MasterTimeline& timeline, bool analysed)
{
    const MasterTake& first = *segment.takes.front();
    SegmentSummary s;
    s.name = displayText(segment.displayName());
    s.range = displayText(timeline.rangeText(segment));
    s.duration = segment.sampleRate > 0
        ? static_cast<double>(segment.frameCount) / static_cast<double>(segment.sampleRate)
        : 0;
    for (const auto& take : segment.takes)
        s.files += static_cast<int64_t>(take->files().size());
    int64_t total = 0;
    s.channelLabels = channelLabels(first, analysed, total);
    s.channelJoiner = analysed ? QStringLiteral(" + ") : QStringLiteral(" · ");
    s.unlistedChannels = total - static_cast<int64_t>(s.channelLabels.size());
    s.channels = joinedChannels(s.channelLabels, s.channelJoiner, s.unlistedChannels);
    s.embedded = first.firstFile().timeReference().has_value();
    // The LTC is decoded only when an analysis reads the master audio, so a
    // header summary never names an LTC track.
    if (!segment.ltcRuns.empty()) {
        if (first.ltcChannel)
            s.ltcTrack = channelLabel(first, first.ltcChannel->file, first.ltcChannel->ch);
        else
            s.ltcTrack = QStringLiteral("LTC");
    }
    s.ltcUsed = s.ltcTrack.has_value() && timeline.useLTC;
    s.rate = rateText(segment, first);
    return s;
}

QString channelsNaming(const SegmentSummary& summary, int64_t shown)
{
    const qsizetype listed = summary.channelLabels.size();
    const qsizetype kept = static_cast<qsizetype>(std::clamp<int64_t>(shown, 0, listed));
    return joinedChannels(summary.channelLabels.first(kept), summary.channelJoiner,
                          summary.unlistedChannels + (listed - kept));
}

} // namespace kn
