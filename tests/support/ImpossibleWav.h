#pragma once

// WAV files whose "fmt " chunk says what no recording can be: the headers a
// damaged card or a recorder's fault leaves behind (0 channels, a rate of 0,
// 0 bits per sample). Everything else about them is a plain recording.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "support/WavWriter.h"

namespace kn::test {

struct FormatFields {
    std::optional<uint16_t> channels = std::nullopt;
    std::optional<uint32_t> sampleRate = std::nullopt;
    std::optional<uint16_t> bitsPerSample = std::nullopt;
};

// A second of mono 16-bit 48 kHz sound whose format chunk then carries the
// given fields instead.
inline std::filesystem::path writeImpossibleWav(const std::filesystem::path& path, const FormatFields& fields)
{
    WavDescription d;
    d.bitsPerSample = 16;
    d.frames = d.sampleRate;
    d.sample = sineWave(440, 0.5, d.sampleRate);
    WavLayout layout = WavLayout::from(d);
    std::string& body = layout.find("fmt ")->body;
    const auto put = [&body](size_t offset, uint64_t value, size_t bytes) {
        for (size_t i = 0; i < bytes; ++i)
            body[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    if (fields.channels)
        put(2, *fields.channels, 2);
    if (fields.sampleRate)
        put(4, *fields.sampleRate, 4);
    if (fields.bitsPerSample)
        put(14, *fields.bitsPerSample, 2);
    std::filesystem::create_directories(path.parent_path());
    layout.write(path);
    return path;
}

} // namespace kn::test
