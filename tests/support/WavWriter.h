#pragma once

// Writes WAV, RF64 and BW64 test files chunk by chunk, intact or damaged.
//
// Two levels:
//  - WavDescription says what a recording is (channels, rate, depth, a sample
//    generator, bext and iXML metadata); writeWav() turns it into a file laid
//    out like a field recorder's: header, [ds64], fmt, [bext], [iXML], [LIST], data.
//  - WavLayout is that file as an editable list of chunks. Build one with
//    WavLayout::from(description), then damage or reorder it before writing:
//    change a chunk's declared size (sizes past the end, 0xFFFFFFFF), drop its
//    pad byte, cut a bext body short, remove the data chunk, move chunks, add
//    any chunk of your own, or cut the whole file at a byte offset.
//
// Example: a two-track BW64 master at 23.976 that starts at 10:00:00:00.
//     WavDescription d;
//     d.container = WavContainer::BW64;
//     d.channels = 2; d.frames = 48000 * 5;
//     d.sample = sineWave(440, 0.5, d.sampleRate);
//     BextInfo bext;
//     bext.originationDate = "2024-05-01";
//     bext.originationTime = "10:00:00";
//     bext.timeReference = 864000ull * 2002; // 10:00:00:00 at 23.976, 48 kHz
//     d.bext = bext;
//     IxmlInfo ixml;
//     ixml.take = "3";
//     ixml.timecodeRate = "24000/1001";
//     ixml.timecodeFlag = "NDF";
//     ixml.familyUid = "F00D";
//     ixml.trackNames = {"Boom", "Lav"};
//     d.ixml = ixml;
//     writeWav(dir / "take3.wav", d);
//
// Samples are written as a stream in blocks, so long files cost no memory.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kn::test {

enum class WavContainer { RIFF, RF64, BW64 };

// Sample value (full scale is -1 ... +1) of one frame and channel. Values
// outside full scale are clipped when written as integers.
using SampleGenerator = std::function<double(int64_t frame, int channel)>;

// The same sine in every channel.
SampleGenerator sineWave(double frequency, double amplitude, int64_t sampleRate);
// Uniform white noise, a different (reproducible) sequence per channel and seed.
SampleGenerator whiteNoise(double amplitude, uint32_t seed = 1);

// A bext chunk (EBU Tech 3285 version 1 layout, 602 bytes plus coding history).
// Text fields are written as given, cut or zero-filled to their width.
struct BextInfo {
    std::string description;         // 256 bytes, e.g. "sSPEED=025.000-ND\r\n"
    std::string originator;          // 32 bytes
    std::string originatorReference; // 32 bytes
    std::string originationDate;     // 10 bytes, "yyyy-mm-dd" (recorders also use ':' or '/')
    std::string originationTime;     // 8 bytes, "hh:mm:ss" (or "hh-mm-ss")
    uint64_t timeReference = 0;      // samples since midnight; written as low, then high 32 bits
    uint16_t version = 1;
    std::string codingHistory;
    // Cut (or zero-extend) the body to this many bytes: a short bext.
    std::optional<size_t> bodySize;

    std::string body() const;
};

// An iXML document as field recorders write it. Only the members that are set
// are written; values are XML-escaped.
struct IxmlInfo {
    std::optional<std::string> project;
    std::optional<std::string> scene;
    std::optional<std::string> take;
    std::optional<std::string> tape;
    std::optional<std::string> timecodeRate; // SPEED/TIMECODE_RATE, e.g. "30000/1001"
    std::optional<std::string> timecodeFlag; // SPEED/TIMECODE_FLAG, "DF" or "NDF"
    std::optional<uint64_t> timestampSamplesSinceMidnight; // SPEED/TIMESTAMP_..._HI/_LO
    std::optional<int64_t> timestampSampleRate;             // SPEED/TIMESTAMP_SAMPLE_RATE
    std::optional<std::string> familyUid;  // FILE_SET/FAMILY_UID
    std::optional<std::string> familyName; // FILE_SET/FAMILY_NAME
    std::optional<int> totalFiles;         // FILE_SET/TOTAL_FILES
    std::optional<std::string> fileSetIndex; // FILE_SET/FILE_SET_INDEX
    std::vector<std::string> trackNames;   // TRACK_LIST/TRACK/NAME, channel 1, 2, ...
    std::string extraXml;                  // raw elements added before </BWFXML>

    std::string xml() const;
};

struct WavDescription {
    WavContainer container = WavContainer::RIFF;
    int64_t sampleRate = 48000;
    int channels = 1;
    int bitsPerSample = 24;  // 8 (unsigned), 16, 24, 32 integer; 32 or 64 with isFloat
    bool isFloat = false;
    bool extensible = false; // a 40-byte WAVE_FORMAT_EXTENSIBLE fmt chunk
    int64_t frames = 0;
    SampleGenerator sample;  // silence when empty
    std::optional<BextInfo> bext;
    std::optional<IxmlInfo> ixml;
    std::optional<std::string> listSoftware; // a LIST/INFO chunk with ISFT, as ffmpeg writes
};

// One chunk as it goes into the file.
struct WavChunk {
    std::string id;   // four characters
    std::string body;
    // Size field to write instead of the body's length (may lie: past the end,
    // 0xFFFFFFFF...).
    std::optional<uint32_t> declaredSize;
    // Write one zero byte after a body of odd length.
    bool padOdd = true;
    // The samples of a "data" chunk made from a description: written as a
    // stream instead of `body` (streamSize bytes).
    std::function<void(const std::function<void(const char*, size_t)>& out)> stream;
    uint64_t streamSize = 0;

    uint64_t bodySize() const { return stream ? streamSize : body.size(); }
};

// A plain chunk with these body bytes.
WavChunk makeChunk(std::string id, std::string body = {});

class WavLayout {
public:
    WavContainer container = WavContainer::RIFF;
    std::vector<WavChunk> chunks; // in file order
    // Form size at offset 4; by default the file size - 8 for RIFF (cut to 32
    // bits) and 0xFFFFFFFF for RF64/BW64.
    std::optional<uint32_t> formSize;
    // Values of a "ds64" chunk of 28 bytes with an empty body: by default the
    // real RIFF size, data size and frame count.
    std::optional<uint64_t> ds64DataSize;
    std::optional<uint64_t> ds64FrameCount;
    // Cut the written file after this many bytes.
    std::optional<uint64_t> truncateAt;

    // The layout a recorder would write for the description. For RF64/BW64 the
    // data chunk's size field is 0xFFFFFFFF and ds64 holds the real size.
    static WavLayout from(const WavDescription& description);

    // The first chunk with this id, or nullptr.
    WavChunk* find(const std::string& id);
    void remove(const std::string& id);
    // Moves the first chunk `id` to position `index` (0 = first after the header).
    void move(const std::string& id, size_t index);
    WavChunk& add(WavChunk chunk) { chunks.push_back(std::move(chunk)); return chunks.back(); }
    WavChunk& insert(size_t index, WavChunk chunk);

    uint64_t fileSize() const; // before truncation
    std::string bytes() const;
    void write(const std::filesystem::path& path) const;

private:
    void produce(const std::function<void(const char*, size_t)>& out) const;
};

// WavLayout::from(description).write(path).
void writeWav(const std::filesystem::path& path, const WavDescription& description);

// Encodes `frames` frames from `first` as interleaved little-endian samples.
std::string encodeSamples(const WavDescription& description, int64_t first, int64_t frames);

} // namespace kn::test
