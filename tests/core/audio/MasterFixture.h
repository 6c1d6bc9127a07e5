/*
 * Turns in-memory channels into a WAV file with optional bext and iXML metadata, generates 48 kHz
 * LTC, and lists a timeline's issue titles for comparison. A test can pass the samples from
 * masterLtc as one channel, write the recording, load its path into a MasterTimeline and compare
 * issueTitles with the titles it expects.
 */
#pragma once

// Master recordings written for the master-timeline tests.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/audio/MasterTimeline.h"
#include "support/LtcGenerator.h"
#include "support/WavWriter.h"

namespace kn::test {

struct MasterRecording {
    int64_t rate = 48000;
    std::vector<std::vector<float>> channels;
    int bits = 24;
    std::optional<uint64_t> tr; // bext time reference
    std::optional<std::string> tcRate;
    std::optional<std::string> tcFlag;
};

inline std::filesystem::path writeMasterRecording(const std::filesystem::path& path, const MasterRecording& m)
{
    WavDescription d;
    d.sampleRate = m.rate;
    d.channels = static_cast<int>(m.channels.size());
    d.bitsPerSample = m.bits;
    d.isFloat = m.bits == 32;
    // The longest channel sets the file's length. With channels of 100 and 40 frames, the shorter
    // one reads as 0.0 from frame 40 on.
    size_t frames = 0;
    for (const auto& c : m.channels)
        frames = std::max(frames, c.size());
    d.frames = static_cast<int64_t>(frames);
    const auto* ch = &m.channels;
    // The callback holds a pointer into m.channels, not a copy, so d must not outlive m.
    d.sample = [ch](int64_t frame, int c) -> double {
        const auto& v = (*ch)[static_cast<size_t>(c)];
        return static_cast<size_t>(frame) < v.size() ? v[static_cast<size_t>(frame)] : 0.0;
    };
    if (m.tr) {
        BextInfo bext;
        bext.originationDate = "2024-05-01";
        bext.originationTime = "10:00:00";
        bext.timeReference = *m.tr;
        d.bext = bext;
    }
    // Either field alone is enough to set d.ixml; with neither, it stays unset.
    if (m.tcRate || m.tcFlag) {
        IxmlInfo ixml;
        ixml.timecodeRate = m.tcRate;
        ixml.timecodeFlag = m.tcFlag;
        d.ixml = ixml;
    }
    writeWav(path, d);
    return path;
}

// Titles keep the order of t.issues, so comparing whole lists also checks the order of the
// findings.
inline std::vector<std::string> issueTitles(const MasterTimeline& t)
{
    std::vector<std::string> out;
    for (const Issue& i : t.issues)
        out.push_back(i.title);
    return out;
}

// LTC at 48 kHz, from libltc.
inline LtcSignal masterLtc(double fps, size_t frames, LtcLabel start = {10, 0, 0, 0}, bool drop = false,
                           std::vector<LtcJump> jumps = {})
{
    LtcOptions o;
    o.sampleRate = 48000;
    o.fps = fps;
    o.dropFrame = drop;
    o.start = start;
    o.frames = frames;
    o.jumps = std::move(jumps);
    return generateLtc(o);
}

} // namespace kn::test
