#pragma once

#include <cstdint>
#include <optional>

#include <QString>
#include <QStringList>

#include "core/Uuid.h"

namespace kn {

class MasterSegment;
class MasterTimeline;

// The display texts of one continuous stretch of master audio, as the master
// strip and the stamp window show it. A value, made on any thread.
struct SegmentSummary {
    Uuid id = Uuid::random();
    QString name;                  // "SC12_T1", or "SC12_T1 … SC12_T3" for stitched takes
    QString range;                 // "10:00:00:00 – 10:03:00:00", or "—"
    double duration = 0;           // seconds
    int64_t files = 0;             // WAV files over all takes
    QString channels;              // "Boom · Lav 1" before an analysis, "Boom + Lav 1" after;
                                   // "Ch1 · … · Ch32 + 65503 more" past kListedChannels
    int64_t unlistedChannels = 0;  // channels past the listed ones, counted by the "more"
    QStringList channelLabels;     // the listed labels, in the order of `channels`
    QString channelJoiner;         // what stands between them: " · " or " + "
    bool embedded = false;         // the first file carries a BWF time reference
    std::optional<QString> ltcTrack; // the LTC channel's label, once the audio was read
    bool ltcUsed = false;          // ltcTrack present and the timeline's LTC switch on
    QString rate;                  // "25 fps", "29.97 fps" or "rate n/a"

    friend bool operator==(const SegmentSummary&, const SegmentSummary&) = default;
};

// The most channel labels a summary lists. A card shows a few of them on its
// one line; a header that claims thousands of channels would otherwise give a
// line of hundreds of thousands of characters, which every layout of the
// window measures again.
constexpr int64_t kListedChannels = 32;

// The summary of one segment of the timeline. Before the master audio has been
// read (analysed false) the channels are all channels of the first take;
// afterwards the channels the analysis chose to match on. Either list names
// its first kListedChannels and counts the rest.
SegmentSummary makeSegmentSummary(const MasterSegment& segment, const MasterTimeline& timeline, bool analysed);

// The channel list naming only its first `shown` labels, the rest counted:
// "Ch1 · Ch2 + 65533 more". A place too narrow for every listed label cuts
// the list here, between two labels, and the count stays true.
QString channelsNaming(const SegmentSummary& summary, int64_t shown);

} // namespace kn
