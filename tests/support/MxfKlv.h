/*
 * Every function returns finished bytes as a string, so a file is made by joining the results.
 * Low-level helpers encode numbers and lengths, klv frames a value behind its key, and localSet
 * builds on both for the metadata sets. Sets refer to one another by 16-byte identifiers from uid:
 * the same identifier is passed as a set's id and in the list or item of the set that points to
 * it. Nothing checks these links, so broken or absent ones can be written too.
 */
#pragma once

// A small KLV writer for hand-made MXF files: just the keys, sets and items
// the reader tells apart, so each metadata case can be built on its own.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kn::test::mxf {

// Takes ints so that values above 127 can be listed without casts. Zero bytes are kept, unlike in
// a string made from a plain literal.
inline std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list)
        s.push_back(static_cast<char>(b));
    return s;
}

// Keeps the low n bytes, highest first: be(0x0102, 3) gives 00 01 02, and whatever does not fit is
// dropped.
inline std::string be(uint64_t v, int n)
{
    std::string s(static_cast<size_t>(n), '\0');
    for (int i = n - 1; i >= 0; --i, v >>= 8)
        s[static_cast<size_t>(i)] = static_cast<char>(v & 0xFF);
    return s;
}

// Four-byte BER length (0x83 form), as most writers use.
inline std::string ber(uint64_t length) { return "\x83" + be(length, 3); }

// The key must be the full 16 bytes. A value of 88 bytes gets the length 83 00 00 58; three length
// bytes reach up to 0xFFFFFF.
inline std::string klv(const std::string& key, const std::string& value)
{
    return key + ber(value.size()) + value;
}

// Twelve fixed bytes and the four of the track number make the 16-byte key, so an element belongs
// to the track whose number it ends with.
inline std::string soundKey(uint32_t number)
{
    return bytes({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01}) + be(number, 4);
}

// Track numbers as writers give them: byte 0 says sound (0x16) or picture (0x15).
inline uint32_t soundNumber(int n) { return 0x16010101u + static_cast<uint32_t>(n); }
inline uint32_t pictureNumber() { return 0x15010501u; }

inline std::string soundElement(uint32_t number, const std::string& pcm) { return klv(soundKey(number), pcm); }

// Shares the twelve leading bytes with soundKey; only the number tells picture from sound. The
// content is a filler byte.
inline std::string pictureElement(size_t size = 32)
{
    return klv(bytes({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01}) +
                   be(pictureNumber(), 4),
               std::string(size, '\x11'));
}

// kind 2 header, 3 body, 4 footer.
inline std::string partition(int kind)
{
    // The kind is carried by the key alone. The 88 value bytes are zero, so offsets and sizes in
    // the partition tell a reader nothing.
    return klv(bytes({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, kind, 0x04, 0x00}),
               std::string(88, '\0'));
}

inline std::string fill(size_t size)
{
    return klv(bytes({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02, 0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00}),
               std::string(size, '\0'));
}

// 4 + 8 + 4 bytes make the 16 that batch declares per entry. Different numbers give different
// identifiers.
inline std::string uid(int n) { return be(0xA0A0A0A0u, 4) + be(0, 8) + be(static_cast<uint32_t>(n), 4); }

inline std::string rational(int64_t num, int64_t den)
{
    return be(static_cast<uint64_t>(num), 4) + be(static_cast<uint64_t>(den), 4);
}

// Entry count, entry size, then the entries: two identifiers take 8 + 32 = 40 bytes. Each string
// must be 16 bytes long to match the declared size.
inline std::string batch(const std::vector<std::string>& uids)
{
    std::string s = be(uids.size(), 4) + be(16, 4);
    for (const auto& u : uids)
        s += u;
    return s;
}

using Items = std::vector<std::pair<uint16_t, std::string>>;

// A local set of the header metadata; the Instance UID comes first.
inline std::string localSet(uint16_t type, const std::optional<std::string>& instance, const Items& items)
{
    std::string value;
    // Tag and length take two bytes each, so an item's value may be at most 65535 bytes.
    auto add = [&](uint16_t tag, const std::string& v) { value += be(tag, 2) + be(v.size(), 2) + v; };
    if (instance)
        add(0x3C0A, *instance);
    for (const auto& [tag, v] : items)
        add(tag, v);
    // The set's type fills the 14th and 15th key bytes: 0x013B is written as 01 3B.
    return klv(bytes({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, type >> 8,
                      type & 0xFF, 0x00}),
               value);
}

// The sequence argument is the identifier of a sequence set, not the set's bytes. A missing track
// ID or edit rate leaves the whole item out rather than writing zero.
inline std::string timelineTrack(const std::string& id, std::optional<uint32_t> trackId, uint32_t number,
                                 const std::optional<std::string>& editRate, const std::string& sequence)
{
    Items items;
    if (trackId)
        items.push_back({0x4801, be(*trackId, 4)});
    items.push_back({0x4804, be(number, 4)});
    if (editRate)
        items.push_back({0x4B01, *editRate});
    items.push_back({0x4803, sequence});
    return localSet(0x013B, id, items);
}

inline std::string sequence(const std::string& id, const std::vector<std::string>& components)
{
    return localSet(0x010F, id, {{0x1001, batch(components)}});
}

// The start is a count of frames, not a label: 10:00:00:00 at base 25 is 36000 * 25 = 900000.
inline std::string timecodeComponent(const std::string& id, uint64_t start, std::optional<uint16_t> base, bool drop)
{
    Items items{{0x1501, be(start, 8)}};
    if (base)
        items.push_back({0x1502, be(*base, 2)});
    items.push_back({0x1503, std::string(1, drop ? '\1' : '\0')});
    return localSet(0x0114, id, items);
}

// Tracks and descriptor are identifiers; the sets they name have to be written separately.
inline std::string sourcePackage(const std::string& id, const std::vector<std::string>& tracks,
                                 const std::optional<std::string>& descriptor)
{
    Items items{{0x4403, batch(tracks)}};
    if (descriptor)
        items.push_back({0x4701, *descriptor});
    return localSet(0x0137, id, items);
}

inline std::string materialPackage(const std::string& id, const std::vector<std::string>& tracks)
{
    return localSet(0x0136, id, {{0x4403, batch(tracks)}});
}

// Values are raw bytes rather than numbers, so a test can also give a wrong width or an odd value.
// An empty optional omits the item; only the rate is present by default.
struct Sound {
    std::optional<std::string> rate = rational(48000, 1);
    std::optional<std::string> channels;  // 32-bit value bytes
    std::optional<std::string> bits;      // 32-bit value bytes
    std::optional<std::string> blockAlign; // 16-bit value bytes
    std::optional<std::string> linkedTrackId;
    uint16_t type = 0x0148;
};

// Uses the type from the Sound, so the same items can be written under another descriptor type.
inline std::string soundDescriptor(const std::string& id, const Sound& s)
{
    Items items;
    if (s.linkedTrackId)
        items.push_back({0x3006, *s.linkedTrackId});
    if (s.rate)
        items.push_back({0x3D03, *s.rate});
    if (s.channels)
        items.push_back({0x3D07, *s.channels});
    if (s.bits)
        items.push_back({0x3D01, *s.bits});
    if (s.blockAlign)
        items.push_back({0x3D0A, *s.blockAlign});
    return localSet(s.type, id, items);
}

inline std::string pictureDescriptor(const std::string& id, const std::optional<std::string>& sampleRate)
{
    Items items;
    if (sampleRate)
        items.push_back({0x3001, *sampleRate});
    return localSet(0x0128, id, items);
}

// Groups other descriptors by their identifiers, for files with more than one kind of track.
inline std::string multipleDescriptor(const std::string& id, const std::vector<std::string>& subs)
{
    return localSet(0x0144, id, {{0x3F01, batch(subs)}});
}

// 24-bit little-endian PCM of consecutive integers, one per sample.
inline std::string pcm24(int first, int count, int channels = 1)
{
    std::string s;
    // The count is per channel and the numbers run on across channels: first 1, count 2, channels
    // 2 gives 1, 2 in the first frame and 3, 4 in the second. The value 0x010203 is stored as 03
    // 02 01.
    for (int i = 0; i < count * channels; ++i)
        s += std::string{static_cast<char>((first + i) & 0xFF), static_cast<char>(((first + i) >> 8) & 0xFF),
                         static_cast<char>(((first + i) >> 16) & 0xFF)};
    return s;
}

} // namespace kn::test::mxf
