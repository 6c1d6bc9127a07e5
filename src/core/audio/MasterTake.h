#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/audio/WAVFile.h"

namespace kn {

// One recording made of one or more parallel WAV files (one per channel or
// channel group). Files, channels and the creation date are fixed when the
// take is made; the master audio analysis fills in which channel carries LTC
// and which channels are mixed for matching.
class MasterTake {
public:
    using Clock = std::chrono::system_clock;

    // A channel of the take: channel `ch` (from 0) of files[file].
    struct Channel {
        int64_t file = 0;
        int64_t ch = 0;
        std::string label;
        friend bool operator==(const Channel&, const Channel&) = default;
    };
    struct ChannelRef {
        int64_t file = 0;
        int64_t ch = 0;
        friend bool operator==(const ChannelRef&, const ChannelRef&) = default;
    };
    struct ActiveChannel {
        int64_t file = 0;
        int64_t ch = 0;
        float gain = 1.0f;
        friend bool operator==(const ActiveChannel&, const ActiveChannel&) = default;
    };

    // Sorts the files by name in natural order (stable) and lists their
    // channels: every one, or of each file its first `channelsPerFile` when
    // given, so that nothing past them is read or matched. The list must not
    // be empty.
    explicit MasterTake(std::vector<std::shared_ptr<const WAVFile>> files,
                        std::optional<int64_t> channelsPerFile = std::nullopt);

    const std::vector<std::shared_ptr<const WAVFile>>& files() const { return files_; }
    const std::vector<Channel>& channels() const { return channels_; }
    const WAVFile& firstFile() const { return *files_.front(); }

    // Written by the master audio analysis, which alone may change them.
    std::optional<ChannelRef> ltcChannel;
    std::vector<ActiveChannel> activeChannels;

    // The first file's name without extension; for a take of several files
    // without its channel suffixes (Sc12_T3_Tr1 + Sc12_T3_Tr2 give Sc12_T3).
    const std::string& displayName() const { return displayName_; }
    // The BWF origination date of the first file, else its file-system
    // creation date; none when neither can be had.
    const std::optional<Clock::time_point>& creationDate() const { return creationDate_; }
    // The rate the take is analysed at; takes of one sample-rate family agree.
    int64_t analysisRate() const;
    // Frames common to all files: parallel files are cut to the shortest.
    int64_t frameCount() const;

    // Recording order: local day, then seconds into the day, then name.
    static bool recordedBefore(const MasterTake& a, const MasterTake& b);

private:
    std::vector<std::shared_ptr<const WAVFile>> files_;
    std::vector<Channel> channels_;
    std::string displayName_;
    std::optional<Clock::time_point> creationDate_;
};

// Whether b may continue a's recording: the names agree once a trailing
// "_1" / "-2" part number is removed, or both carry the same iXML family id.
bool isSplitPart(const MasterTake& a, const MasterTake& b);

} // namespace kn
