#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/media/MP4Box.h"

namespace kn::test {

// A short camera clip made by ffmpeg: picture, optional sound, optional
// timecode track. The container follows the file's extension.
struct ClipSpec {
    std::string rate = "25";        // ffmpeg rate text: "25", "30000/1001"
    double seconds = 1.0;
    std::string timecode;           // "" writes no timecode track
    std::string audio = "aac";      // "aac", "pcm" or "" for none
    bool faststart = false;         // movie box before the media data
    bool fragmented = false;
    bool editList = true;           // false: -use_editlist 0
    double audioDelay = 0;          // seconds of silence before the sound (an empty edit)
    std::vector<std::string> extra; // further output options

    ClipSpec& withRate(std::string v) { rate = std::move(v); return *this; }
    ClipSpec& withSeconds(double v) { seconds = v; return *this; }
    ClipSpec& withTimecode(std::string v) { timecode = std::move(v); return *this; }
    ClipSpec& withAudio(std::string v) { audio = std::move(v); return *this; }
    ClipSpec& withFaststart() { faststart = true; return *this; }
    ClipSpec& withFragments() { fragmented = true; return *this; }
    ClipSpec& withoutEditList() { editList = false; return *this; }
    ClipSpec& withAudioDelay(double v) { audioDelay = v; return *this; }
    ClipSpec& withExtra(std::vector<std::string> v) { extra = std::move(v); return *this; }
};

// Makes the clip and fails the current test when ffmpeg does.
std::filesystem::path makeClip(const std::filesystem::path& path, const ClipSpec& spec);

// The start timecode of the file as ffprobe reports it ("" when none).
std::string ffprobeTimecode(const std::filesystem::path& path);
// mediainfo's TimeCode_FirstFrame of the file ("" when none).
std::string mediainfoTimecode(const std::filesystem::path& path);
// Per-stream hashes of picture and sound, independent of the container layout.
std::string streamHashes(const std::filesystem::path& path);

// Hand-built boxes for crafted files.
MP4Box::Ptr box(const std::string& type, Bytes payload = {});
MP4Box::Ptr container(const std::string& type, std::vector<MP4Box::Ptr> children);
Bytes bytesOf(std::initializer_list<uint32_t> words); // 32-bit big-endian words
Bytes fullBox(uint8_t version, uint32_t flags, const Bytes& rest);

Bytes ftypPayload(const std::string& brand);
Bytes mvhdPayload(uint32_t timescale, uint64_t duration, uint32_t nextTrackID, bool version1 = false);
Bytes tkhdPayload(uint32_t trackID, uint32_t width, uint32_t height, bool version1 = false);
Bytes mdhdPayload(uint32_t timescale, uint64_t duration, bool version1 = false);
Bytes hdlrPayload(const std::string& handler);
Bytes sttsPayload(const std::vector<std::pair<uint32_t, uint32_t>>& entries);
Bytes elstPayload(const std::vector<int64_t>& mediaTimes, bool version1 = false);
Bytes stszPayload(uint32_t sampleSize, uint32_t count);
Bytes stcoPayload(const std::vector<uint32_t>& offsets);
Bytes co64Payload(const std::vector<uint64_t>& offsets);
Bytes tmcdStsdPayload(uint32_t flags, uint32_t timescale, uint32_t frameDuration, uint8_t nominal,
                      const std::string& format = "tmcd");

// A track of the given handler with the usual inner boxes; `stbl` children given.
MP4Box::Ptr track(const std::string& handler, uint32_t trackID, uint32_t timescale,
                  std::vector<MP4Box::Ptr> stblChildren, std::vector<MP4Box::Ptr> extra = {});

// Writes the boxes one after another into a new file.
void writeBoxes(const std::filesystem::path& path, const std::vector<MP4Box::Ptr>& boxes);

// The bytes of [offset, offset + count) of a file.
Bytes readRange(const std::filesystem::path& path, int64_t offset, size_t count);

} // namespace kn::test
