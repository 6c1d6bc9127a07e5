#pragma once

// Small WAV files for the sync's quick tests: header facts chosen by the test,
// sound from a generator.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/audio/WAVFile.h"
#include "support/WavWriter.h"

namespace kn::test {

struct TestWav {
    int channels = 1;
    int64_t sampleRate = 48000;
    int64_t frames = 48000;
    std::optional<uint64_t> timeReference;   // a bext chunk with it
    std::optional<std::string> timecodeRate; // iXML rate, with the bext only
    std::optional<std::string> timecodeFlag = "NDF"; // iXML flag with the rate: "DF", "NDF" or none
    SampleGenerator sample;                  // silence when empty

    TestWav& withChannels(int v)
    {
        channels = v;
        return *this;
    }
    TestWav& withRate(int64_t v)
    {
        sampleRate = v;
        return *this;
    }
    TestWav& withFrames(int64_t v)
    {
        frames = v;
        return *this;
    }
    TestWav& withReference(std::optional<uint64_t> v)
    {
        timeReference = v;
        return *this;
    }
    TestWav& withTimecodeRate(std::string v)
    {
        timecodeRate = std::move(v);
        return *this;
    }
    TestWav& withTimecodeFlag(std::optional<std::string> v)
    {
        timecodeFlag = std::move(v);
        return *this;
    }
    TestWav& withSample(SampleGenerator v)
    {
        sample = std::move(v);
        return *this;
    }
};

inline std::filesystem::path writeTestWav(const std::filesystem::path& path, const TestWav& spec)
{
    std::filesystem::create_directories(path.parent_path());
    WavDescription d;
    d.channels = spec.channels;
    d.sampleRate = spec.sampleRate;
    d.frames = spec.frames;
    d.bitsPerSample = 16;
    d.sample = spec.sample;
    if (spec.timeReference) {
        BextInfo bext;
        bext.originationDate = "2026-03-14";
        bext.originationTime = "10:00:00";
        bext.timeReference = *spec.timeReference;
        d.bext = bext;
        if (spec.timecodeRate) {
            IxmlInfo ixml;
            ixml.timecodeRate = *spec.timecodeRate;
            ixml.timecodeFlag = spec.timecodeFlag;
            d.ixml = ixml;
        }
    }
    writeWav(path, d);
    return path;
}

inline std::shared_ptr<const WAVFile> openTestWav(const std::filesystem::path& path, const TestWav& spec)
{
    return WAVFile::open(writeTestWav(path, spec));
}

} // namespace kn::test
