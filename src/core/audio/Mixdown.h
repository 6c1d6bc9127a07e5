#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/audio/WAVFile.h"

namespace kn {

// One input of a mixdown: a file and the channels of it that carry sound
// (counted from 0).
struct MixdownSource {
    std::shared_ptr<const WAVFile> file;
    std::vector<int64_t> channels;
};

// Longest mixdown whose 32-bit RIFF size (36 + 4 x frames) still fits.
inline constexpr int64_t kMaxMixdownFrames = 1'073'741'814;
inline constexpr int64_t kMaxMixdownSampleRate = 1'073'741'823;

// The 44-byte header of a mono 32-bit float WAV of `frames` frames. Throws a
// StampError for a length or rate the 32-bit size fields cannot hold.
std::array<uint8_t, 44> mixdownHeader(int64_t frames, int64_t sampleRate);

// Mixes the sources into one level-normalised mono float WAV at the first
// source's rate, streaming ten seconds at a time. Throws StampError for an
// empty source list or a mixdown too long for a WAV file (before anything is
// created), std::system_error when the destination cannot be written.
//
// `stop`, when given, is looked at before each channel's level is measured
// and before each channel of each block is mixed: once it is true the mixdown
// ends there, removes what it wrote and returns false. A recording of hours
// takes seconds to mix, and a cancelled run or a quitting program must not
// wait for it. True when the whole mixdown was written.
bool writeMixdown(const std::vector<MixdownSource>& sources, const std::filesystem::path& destination,
                  const std::atomic<bool>* stop = nullptr);

} // namespace kn
