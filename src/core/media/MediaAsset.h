#pragma once

#include <filesystem>
#include <vector>

#include "core/media/FFmpegHandles.h"

namespace kn {

// A camera file opened through FFmpeg, the media framework for every format
// the system does not read itself. One asset serves one thread at a time:
// every read opens its own.
class MediaAsset {
public:
    // Opens the file and lists its tracks. With forceQuickTime the file is
    // read by the QuickTime demuxer whatever its extension (camera raw in
    // QuickTime containers). Without preciseTiming only the headers are read,
    // which is quicker but may leave the duration an estimate. Throws
    // StampError when the file cannot be opened.
    static MediaAsset open(const std::filesystem::path& path, bool preciseTiming, bool forceQuickTime);

    const std::filesystem::path& path() const { return path_; }
    bool forcesQuickTime() const { return forceQuickTime_; }
    AVFormatContext* context() const { return context_.get(); }
    AVStream* stream(int index) const { return context_->streams[index]; }

    // Stream indices of the sound and picture tracks, in file order.
    const std::vector<int>& soundTracks() const { return sound_; }
    const std::vector<int>& videoTracks() const { return video_; }

    // Where a track starts on the file's timeline, in seconds; not finite
    // when the demuxer does not know.
    double trackStart(int stream) const;
    // The file's length in seconds; not finite when unknown.
    double duration() const;
    // Samples per second of a sound track, 0 when unknown; channels, 0 when unknown.
    double sampleRate(int stream) const;
    int channels(int stream) const;

    // Has a reader moved the demuxer on since opening?
    bool hasBeenRead() const { return read_; }
    void markRead() { read_ = true; }

private:
    bool read_ = false;
    std::filesystem::path path_;
    bool forceQuickTime_ = false;
    ff::FormatPtr context_;
    std::vector<int> sound_;
    std::vector<int> video_;
};

} // namespace kn
