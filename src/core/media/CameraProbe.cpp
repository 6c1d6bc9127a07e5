#include "core/media/CameraProbe.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/StampError.h"
#include "core/io/ByteReader.h"
#include "core/io/RegularFile.h"
#include "core/media/CameraFiles.h"
#include "core/media/OwnSoundFile.h"

namespace kn {

namespace {

MP4Box::Ptr child(const MP4Box::Ptr& box, std::string_view type)
{
    return box ? MP4Box::child(*box, type) : nullptr;
}

// Where a track starts on the movie's timeline: the leading empty edits of its
// edit list (movie time scale units), as QuickTime players place it. A track
// without an edit list starts at 0.
double leadingEmptyEdits(const MP4Box::Ptr& trak, int64_t movieTimescale)
{
    const MP4Box::Ptr elst = child(child(trak, "edts"), "elst");
    if (!elst || movieTimescale < 1)
        return 0;
    const auto& p = elst->payload;
    ByteReader r(std::span<const uint8_t>(p.data(), p.size()));
    const int version = p.empty() ? 0 : p[0];
    const uint32_t count = std::min<uint32_t>(r.u32be(4), 4096);
    int64_t empty = 0;
    for (uint32_t i = 0; i < count; ++i) {
        int64_t segment = 0;
        int64_t mediaTime = 0;
        if (version == 1) {
            const size_t at = 8 + 20 * static_cast<size_t>(i);
            if (at + 20 > p.size())
                break;
            segment = static_cast<int64_t>(r.u64be(at));
            mediaTime = static_cast<int64_t>(r.u64be(at + 8));
        } else {
            const size_t at = 8 + 12 * static_cast<size_t>(i);
            if (at + 12 > p.size())
                break;
            segment = r.u32be(at);
            mediaTime = static_cast<int32_t>(r.u32be(at + 4));
        }
        if (mediaTime != -1)
            break;
        empty += segment;
    }
    return static_cast<double>(empty) / static_cast<double>(movieTimescale);
}

// The n-th track of a handler type in the movie box, in file order.
MP4Box::Ptr trackOfType(const MovieInfo& info, std::string_view handler)
{
    if (!info.moov || !info.moov->children)
        return nullptr;
    for (const auto& trak : *info.moov->children)
        if (trak->type == "trak" && handlerType(trak) == handler)
            return trak;
    return nullptr;
}

std::string upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

} // namespace

CameraProbe CameraProbe::probe(const std::filesystem::path& url)
{
    CameraProbe result;
    result.url = url;
    // Before any reader opens it: a FIFO named like a clip would hang some of them.
    requireRegularFile(url);
    if (auto own = openOwnSoundFile(url)) {
        result.duration = own->duration();
        result.hasAudio = !own->soundTracks().empty();
        result.cameraName = kn::cameraName(url);
        result.frameRate = own->frameRate();
        result.startTC = own->startTC();
        return result;
    }
    const std::string ext = lowerExtension(url);
    if (rawExtensions().count(ext) && !isQuickTimeContainer(url))
        throw StampError("Kestrelon can't read the sound in this " + upper(ext) + " file yet");
    if (!wavExtensions().count(ext))
        result.info = MovieInfo::read(url);

    MediaAsset asset = makeAsset(url, true);
    const auto& sound = asset.soundTracks();
    const auto& video = asset.videoTracks();
    const MovieInfo* info = result.info ? &*result.info : nullptr;

    // FFmpeg shifts and rounds track starts and durations of MP4/MOV files in
    // its own way; the box tree has them exactly.
    double audioStart = 0;
    if (!sound.empty()) {
        const MP4Box::Ptr trak = info ? trackOfType(*info, "soun") : nullptr;
        audioStart = trak ? leadingEmptyEdits(trak, info->movieTimescale) : asset.trackStart(sound[0]);
    }
    double videoStart = 0;
    if (!video.empty()) {
        const MP4Box::Ptr trak = info ? trackOfType(*info, "vide") : nullptr;
        videoStart = trak ? leadingEmptyEdits(trak, info->movieTimescale) : asset.trackStart(video[0]);
    }
    double duration = asset.duration();
    if (info && info->movieTimescale >= 1 && info->movieDuration > 0)
        duration = static_cast<double>(info->movieDuration) / static_cast<double>(info->movieTimescale);
    if (!std::isfinite(duration))
        duration = info && info->movieTimescale >= 1
                       ? static_cast<double>(info->movieDuration) / static_cast<double>(info->movieTimescale)
                       : 0.0;

    result.duration = duration;
    result.hasAudio = !sound.empty();
    result.audioStart = finiteOrZero(audioStart);
    result.videoStart = finiteOrZero(videoStart);
    result.cameraName = kn::cameraName(url);
    if (info) {
        result.frameRate = info->frameRate;
        result.startTC = info->existingTC;
    }
    return result;
}

} // namespace kn
