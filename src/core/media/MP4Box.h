#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kn {

using Bytes = std::vector<uint8_t>;

// Big-endian reads from a byte buffer; 0 when the value does not fit inside.
uint16_t readUInt16BE(std::span<const uint8_t> bytes, uint64_t offset);
uint32_t readUInt32BE(std::span<const uint8_t> bytes, uint64_t offset);
uint64_t readUInt64BE(std::span<const uint8_t> bytes, uint64_t offset);

// Big-endian appends, for building box payloads.
void appendUInt8(Bytes& out, uint8_t value);
void appendUInt16BE(Bytes& out, uint16_t value);
void appendUInt32BE(Bytes& out, uint32_t value);
void appendUInt64BE(Bytes& out, uint64_t value);
void appendText(Bytes& out, std::string_view text);
void appendZeros(Bytes& out, size_t count);

// One node of an MP4/MOV box tree. Nodes are shared: MovieInfo points at the
// tracks inside its own tree, and the timecode writer edits them in place.
struct MP4Box {
    using Ptr = std::shared_ptr<MP4Box>;

    std::string type; // the four type bytes
    Bytes payload;    // a leaf's content after the header; empty for containers
    std::optional<std::vector<Ptr>> children; // present exactly for parsed containers
    int64_t fileOffset = -1; // first header byte in the file; -1 when built in memory
    int headerSize = 8;      // 16 when stored with a 64-bit size

    MP4Box(std::string type, Bytes payload = {});
    static Ptr make(std::string type, Bytes payload = {});
    static Ptr makeContainer(std::string type, std::vector<Ptr> children);

    // The ten box types parsed into children; everything else stays raw bytes.
    static const std::set<std::string, std::less<>>& containerTypes();

    // Boxes of a buffer whose first byte lies at `baseOffset` in the file.
    // Never fails: a short, undersized or overrunning box ends the list.
    static std::vector<Ptr> parse(std::span<const uint8_t> bytes, int64_t baseOffset);
    // The same with at most `limit` boxes in the whole tree, containers and
    // leaves counted alike; none when the buffer holds more. Each box costs
    // about 150 bytes of memory, so a buffer of tiny boxes would otherwise
    // cost twenty times its own size.
    static std::optional<std::vector<Ptr>> parse(std::span<const uint8_t> bytes, int64_t baseOffset, size_t limit);

    // The most boxes a movie box may hold: real ones hold a few thousand.
    static constexpr size_t maxMovieBoxes = 100000;

    // The box as stored in a file, header included; the size form is chosen
    // from the length alone.
    static Bytes serialized(const MP4Box& box);
    // Length of serialized(box) without building it.
    static uint64_t serializedSize(const MP4Box& box);

    // The first child of this type; none for a leaf or when no child matches.
    static Ptr child(const MP4Box& box, std::string_view type);
    // The first child at each step of the path ("mdia", "minf", "stbl").
    static Ptr path(const Ptr& box, std::initializer_list<std::string_view> types);

    // File offset of the first payload byte of a parsed box.
    int64_t payloadStart() const { return fileOffset + headerSize; }
};

} // namespace kn
