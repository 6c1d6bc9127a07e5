#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/audio/Mixdown.h"
#include "core/audio/WAVFile.h"

namespace kn {

// One recording of the audio placed by waveform: the files one recorder wrote
// together (the track files of one take), never empty. Its first file is the
// one new files are compared with.
using Recording = std::vector<std::shared_ptr<const WAVFile>>;

// Does the file belong to the recording? Same folder and sample rate as the
// recording's first file, lengths at most rate / 100 frames apart (480 at
// 48 kHz), and equal BWF time references or none on both.
bool isRecordedTogether(const Recording& recording, const WAVFile& file);

// The first recording the file belongs to.
std::optional<size_t> recordingGroupIndex(const std::vector<Recording>& recordings, const WAVFile& file);

// "LAV_001.WAV" for one file, "Day 2 (3 files)" (the first file's folder) for more.
std::string recordingGroupName(const Recording& recording);

// Seconds of the recording's longest file.
double longestSeconds(const Recording& recording);

// The first recording holding a file with this URL.
std::optional<size_t> recordingIndex(const std::vector<Recording>& recordings, const std::filesystem::path& url);

// The URLs of the recording's files.
std::set<std::filesystem::path> recordingURLSet(const Recording& recording);

// The most channels of one file that the sync uses: a file's first 128
// channels are all it takes from it (the sound it matches, the tracks it
// makes, one per channel, the clock it measures against); the channels past
// them are left out, and the file's first item says so. Field recorders
// write a few dozen channels at most; a header claiming thousands is damaged,
// and a track for each of them would bury the timeline and everything that
// shows it.
constexpr int64_t kMaxUsedChannels = 128;
// The channels of the file the sync uses: the first kMaxUsedChannels.
int64_t usedChannels(const WAVFile& file);

// The channels (from 0) that carry sound and not timecode, among the used
// ones: a channel is kept when a three-second excerpt around the middle holds
// fewer than 20 LTC frames and its level is above -60 dB. When none is kept,
// all used ones are (a file without channels gives none).
std::vector<int64_t> channelsWithSound(const WAVFile& file);

// Every file of the recording with its channelsWithSound.
std::vector<MixdownSource> withActiveChannels(const Recording& recording);

// Channel numbers counted from 1: {0, 6, 7} gives "1", "7", "8".
std::vector<std::string> channelNumberTexts(const std::vector<int64_t>& channels);

} // namespace kn
