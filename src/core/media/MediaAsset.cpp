/*
 * Opens a media file with FFmpeg and sorts its streams into lists of sound and picture stream
 * indices. The queries below then read what the demuxer reported, so they need the context that
 * open() stores. Those about one track take a stream index, which is a value held in the lists and
 * not a position in them.
 */
#include "core/media/MediaAsset.h"

#include <cmath>
#include <limits>
#include <mutex>

#include "core/StampError.h"
#include "core/io/RegularFile.h"

namespace kn {

namespace {

void quietLibraries()
{
    // Damaged or unusual camera files make FFmpeg talk a lot; the user sees our
    // own sentence instead.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

} // namespace

MediaAsset MediaAsset::open(const std::filesystem::path& path, bool preciseTiming, bool forceQuickTime)
{
    quietLibraries();
    // FFmpeg's own open would wait for a writer on a FIFO.
    requireRegularFile(path);
    MediaAsset asset;
    asset.path_ = path;
    asset.forceQuickTime_ = forceQuickTime;
    // A null format lets FFmpeg probe the content for the right demuxer.
    const AVInputFormat* format = forceQuickTime ? av_find_input_format("mov") : nullptr;
    AVFormatContext* raw = nullptr;
    // On failure this call leaves no context behind, so the throw has nothing to release.
    int rc = avformat_open_input(&raw, path.c_str(), format, nullptr);
    if (rc < 0)
        throw StampError("Could not open " + path.filename().string() + " (" + ff::errorText(rc) + ")");
    asset.context_.reset(raw);
    if (preciseTiming) {
        rc = avformat_find_stream_info(raw, nullptr);
        if (rc < 0)
            throw StampError("Could not read the tracks of " + path.filename().string() + " ("
                             + ff::errorText(rc) + ")");
    }
    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        const AVCodecParameters* par = raw->streams[i]->codecpar;
        // Cover art and thumbnails are pictures, not picture tracks.
        if (raw->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC)
            continue;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO)
            asset.sound_.push_back(static_cast<int>(i));
        else if (par->codec_type == AVMEDIA_TYPE_VIDEO)
            asset.video_.push_back(static_cast<int>(i));
    }
    return asset;
}

double MediaAsset::trackStart(int index) const
{
    const AVStream* st = stream(index);
    // Zero is a valid start, so an unknown one needs a value of its own. A start of 1024 in a time
    // base of 1/48000 gives about 0.021 s.
    if (st->start_time == AV_NOPTS_VALUE)
        return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(st->start_time) * av_q2d(st->time_base);
}

double MediaAsset::duration() const
{
    // Infinity lets a caller that tests for a finite length skip its limit, where 0 would read as
    // an empty file.
    if (context_->duration == AV_NOPTS_VALUE || context_->duration < 0)
        return std::numeric_limits<double>::infinity();
    return static_cast<double>(context_->duration) / AV_TIME_BASE;
}

double MediaAsset::sampleRate(int index) const
{
    return stream(index)->codecpar->sample_rate > 0 ? stream(index)->codecpar->sample_rate : 0.0;
}

int MediaAsset::channels(int index) const
{
    return std::max(stream(index)->codecpar->ch_layout.nb_channels, 0);
}

} // namespace kn
