#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/media/MP4Box.h"
#include "core/timecode/FrameRate.h"
#include "core/timecode/Timecode.h"

namespace kn {

// One top-level box of a file, as the top-level walk found it.
struct TopBox {
    std::string type;
    int64_t offset = 0;  // first header byte
    int64_t size = 0;    // whole box, header included (as declared)
    int headerSize = 8;  // 16 with a 64-bit size
};

// Camera raw formats that come in QuickTime containers (lower case).
const std::set<std::string, std::less<>>& quickTimeRawExtensions();

// Bytes laid over a file as it is read, without changing it: each patch
// stands in for the bytes at its offset, later patches over earlier ones, and
// the file reads as `size` bytes long (less when it is shorter). The undo
// journal reads a stamped file so, as restore would give it back.
struct FileOverlay {
    struct Patch {
        int64_t offset = 0;
        std::vector<uint8_t> bytes;
    };
    std::vector<Patch> patches;
    int64_t size = 0;
};

// What the rest of the system needs from an MP4/MOV file's box tree.
struct MovieInfo {
    int64_t fileSize = 0;
    std::vector<TopBox> top;
    TopBox moovBox;            // the last top-level "moov"
    MP4Box::Ptr moov;          // parsed tree; offsets are absolute file offsets
    bool isQuickTime = false;
    bool fragmented = false;
    int64_t movieTimescale = 0;
    int64_t movieDuration = 0;
    MP4Box::Ptr video;         // first "vide" track, a node of `moov`
    std::optional<FrameRate> frameRate;
    std::optional<std::pair<int, int>> videoSize;
    MP4Box::Ptr tmcd;          // first "tmcd" track, a node of `moov`
    std::optional<int64_t> tmcdSampleOffset;
    int64_t tmcdSampleCount = 0;
    std::optional<Timecode> existingTC;
    std::optional<double> audioEditMediaTime; // seconds

    // Reads the file's top-level boxes and its movie box. Throws the file
    // system's error (std::system_error) or a StampError.
    static MovieInfo read(const std::filesystem::path& path);
    // The same, of the file with the overlay laid over it.
    static MovieInfo read(const std::filesystem::path& path, const FileOverlay& overlay);
};

// The handler type of a track ("vide", "soun", "tmcd"), empty without "hdlr".
std::string handlerType(const MP4Box::Ptr& trak);

} // namespace kn
