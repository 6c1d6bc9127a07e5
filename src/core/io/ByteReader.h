#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace kn {

// Bounds-checked reads from a byte span: anything beyond the end reads as 0
// (numbers) or as the bytes that exist (texts), never past the span.
class ByteReader {
public:
    ByteReader() = default;
    explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    size_t size() const { return bytes_.size(); }
    std::span<const uint8_t> bytes() const { return bytes_; }

    // Does [offset, offset + count) lie inside, without overflow?
    bool has(uint64_t offset, uint64_t count) const
    {
        return offset <= bytes_.size() && count <= bytes_.size() - offset;
    }

    // The part of [offset, offset + count) that exists.
    std::span<const uint8_t> slice(uint64_t offset, uint64_t count) const
    {
        if (offset >= bytes_.size())
            return {};
        uint64_t available = bytes_.size() - offset;
        return bytes_.subspan(offset, count < available ? count : available);
    }

    uint8_t u8(uint64_t offset) const { return has(offset, 1) ? bytes_[offset] : 0; }
    uint16_t u16le(uint64_t offset) const { return static_cast<uint16_t>(le(offset, 2)); }
    uint32_t u32le(uint64_t offset) const { return static_cast<uint32_t>(le(offset, 4)); }
    uint64_t u64le(uint64_t offset) const { return le(offset, 8); }
    uint16_t u16be(uint64_t offset) const { return static_cast<uint16_t>(be(offset, 2)); }
    uint32_t u32be(uint64_t offset) const { return static_cast<uint32_t>(be(offset, 4)); }
    uint64_t u64be(uint64_t offset) const { return be(offset, 8); }
    int16_t i16le(uint64_t offset) const { return static_cast<int16_t>(u16le(offset)); }
    int32_t i32be(uint64_t offset) const { return static_cast<int32_t>(u32be(offset)); }
    int64_t i64be(uint64_t offset) const { return static_cast<int64_t>(u64be(offset)); }

    // Four bytes as text ("fmt ", "moov"); shorter where the data ends.
    std::string fourCC(uint64_t offset) const { return text(offset, 4); }

    std::string text(uint64_t offset, uint64_t count) const
    {
        auto s = slice(offset, count);
        return std::string(reinterpret_cast<const char*>(s.data()), s.size());
    }

private:
    uint64_t le(uint64_t offset, unsigned n) const
    {
        if (!has(offset, n))
            return 0;
        uint64_t v = 0;
        for (unsigned i = 0; i < n; ++i)
            v |= static_cast<uint64_t>(bytes_[offset + i]) << (8 * i);
        return v;
    }
    uint64_t be(uint64_t offset, unsigned n) const
    {
        if (!has(offset, n))
            return 0;
        uint64_t v = 0;
        for (unsigned i = 0; i < n; ++i)
            v = (v << 8) | bytes_[offset + i];
        return v;
    }

    std::span<const uint8_t> bytes_;
};

} // namespace kn
