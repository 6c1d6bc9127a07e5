/*
 * Sorts WAV files into recordings and answers questions about them. A file's membership is judged
 * against the recording's first file alone, so the order in which files arrive shapes the groups.
 * To prepare a recording for mixing, withActiveChannels runs channelsWithSound on each file, which
 * reads samples to tell sound from timecode and silence.
 */
#include "session/sync/Recording.h"

#include <algorithm>
#include <cstdlib>

#include "core/audio/LTCDecoder.h"

namespace kn {

bool isRecordedTogether(const Recording& recording, const WAVFile& file)
{
    if (recording.empty())
        return false;
    const WAVFile& first = *recording.front();
    if (first.url().parent_path() != file.url().parent_path() || first.sampleRate() != file.sampleRate())
        return false;
    // Whole-number division, so 441 frames at 44.1 kHz. Measuring from the first file keeps small
    // differences from adding up from file to file.
    if (std::llabs(first.frameCount() - file.frameCount()) > first.sampleRate() / 100)
        return false;
    return first.timeReference() == file.timeReference();
}

std::optional<size_t> recordingGroupIndex(const std::vector<Recording>& recordings, const WAVFile& file)
{
    for (size_t i = 0; i < recordings.size(); ++i) {
        if (isRecordedTogether(recordings[i], file))
            return i;
    }
    return std::nullopt;
}

std::string recordingGroupName(const Recording& recording)
{
    if (recording.empty())
        return {};
    if (recording.size() == 1)
        return recording.front()->name();
    return recording.front()->url().parent_path().filename().string() + " (" + std::to_string(recording.size()) +
           " files)";
}

double longestSeconds(const Recording& recording)
{
    double longest = 0;
    for (const auto& file : recording)
        longest = std::max(longest, file->duration());
    return longest;
}

std::optional<size_t> recordingIndex(const std::vector<Recording>& recordings, const std::filesystem::path& url)
{
    for (size_t i = 0; i < recordings.size(); ++i) {
        for (const auto& file : recordings[i]) {
            // Paths are compared as written, so two spellings of one location do not match.
            if (file->url() == url)
                return i;
        }
    }
    return std::nullopt;
}

std::set<std::filesystem::path> recordingURLSet(const Recording& recording)
{
    std::set<std::filesystem::path> urls;
    for (const auto& file : recording)
        urls.insert(file->url());
    return urls;
}

int64_t usedChannels(const WAVFile& file)
{
    return std::min(file.channels(), kMaxUsedChannels);
}

std::vector<int64_t> channelsWithSound(const WAVFile& file)
{
    const int64_t rate = file.sampleRate();
    const int64_t frames = file.frameCount();
    // A 10-second file is read from 4 s to 7 s. One shorter than two seconds is read from its
    // first frame.
    const int64_t start = std::max<int64_t>(0, frames / 2 - rate);
    const int64_t count = std::min(3 * rate, frames);
    const int64_t used = usedChannels(file);
    std::vector<int64_t> kept;
    for (int64_t channel = 0; channel < used; ++channel) {
        const std::vector<float> excerpt = file.samples(channel, start, count);
        // The level is asked for only when the timecode test is passed, and a channel at exactly
        // -60 dB is dropped.
        if (LTCDecoder::decode(excerpt, rate).size() < 20 && file.level(channel) > -60)
            kept.push_back(channel);
    }
    // Without this, a file with nothing but quiet or timecode channels would reach the mixdown
    // with no channels at all.
    if (kept.empty()) {
        for (int64_t channel = 0; channel < used; ++channel)
            kept.push_back(channel);
    }
    return kept;
}

std::vector<MixdownSource> withActiveChannels(const Recording& recording)
{
    std::vector<MixdownSource> sources;
    for (const auto& file : recording)
        sources.push_back({file, channelsWithSound(*file)});
    return sources;
}

std::vector<std::string> channelNumberTexts(const std::vector<int64_t>& channels)
{
    std::vector<std::string> texts;
    for (int64_t channel : channels)
        texts.push_back(std::to_string(channel + 1));
    return texts;
}

} // namespace kn
