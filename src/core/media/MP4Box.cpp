/*
 * Turns bytes into a tree of boxes and a tree back into bytes. Parsing recurses into the container
 * types, which get children, while every other box keeps its body as raw payload. Writing works
 * out sizes from the current tree instead of the parsed ones, so boxes can be added or changed
 * before serializing. serializedSize and serializeInto must agree on when a header grows from 8 to
 * 16 bytes, or the written sizes would be wrong.
 */
#include "core/media/MP4Box.h"

#include <limits>

#include "core/io/ByteReader.h"

namespace kn {

namespace {

// Real files nest six containers deep at most. A crafted movie box could nest
// millions ("moov" inside "moov"...) and exhaust the stack; below this depth a
// container is kept whole as raw bytes, so it still writes back unchanged.
constexpr int kMaxDepth = 32;

// `budget` is the number of boxes still allowed; parsing stops with
// `exhausted` set when a box would go past it.
std::vector<MP4Box::Ptr> parseLevel(std::span<const uint8_t> bytes, int64_t base, int depth, size_t& budget,
                                    bool& exhausted)
{
    std::vector<MP4Box::Ptr> boxes;
    ByteReader in(bytes);
    const uint64_t length = bytes.size();
    uint64_t p = 0;
    // p never passes length, because each size is checked against the rest below, so the
    // subtraction cannot wrap. Fewer than 8 trailing bytes are ignored.
    while (length - p >= 8 && !exhausted) {
        uint64_t size = in.u32be(p);
        std::string type = in.fourCC(p + 4);
        uint64_t header = 8;
        // Size 1 means that the real size follows the type as 64 bits; size 0 means that the box
        // runs to the end of this level.
        if (size == 1) {
            size = in.u64be(p + 8);
            header = 16;
        }
        if (size == 0)
            size = length - p;
        // Keeps the body length from wrapping below zero and the body inside the level. Boxes
        // already read are kept: in 20 bytes, a box of 12 followed by one claiming 16 leaves just
        // the first.
        if (size < header || size > length - p)
            break;
        // Tested only once a further valid box is found, so a file with exactly the allowed number
        // passes. The count is shared by all depths, and a parent is counted before its children.
        if (budget == 0) {
            exhausted = true;
            break;
        }
        --budget;
        auto box = std::make_shared<MP4Box>(std::move(type));
        auto body = bytes.subspan(p + header, size - header);
        // Offsets stay absolute at every depth: with base 100, p 24 and an 8-byte header, the box
        // lies at 124 and its children are counted from 132.
        int64_t bodyBase = base + static_cast<int64_t>(p + header);
        if (MP4Box::containerTypes().count(box->type) && depth < kMaxDepth)
            box->children = parseLevel(body, bodyBase, depth + 1, budget, exhausted);
        else
            box->payload.assign(body.begin(), body.end());
        box->fileOffset = base + static_cast<int64_t>(p);
        box->headerSize = static_cast<int>(header);
        boxes.push_back(std::move(box));
        p += size;
    }
    return boxes;
}

void serializeInto(const MP4Box& box, Bytes& out)
{
    // The header form follows from this size and not from headerSize, so a small box read with a
    // 16-byte header is written with 8.
    uint64_t n = MP4Box::serializedSize(box);
    bool large = n > std::numeric_limits<uint32_t>::max();
    appendUInt32BE(out, large ? 1 : static_cast<uint32_t>(n));
    std::string type = box.type;
    // Pads or cuts the type to four bytes, which the size calculation counts on.
    type.resize(4, ' ');
    appendText(out, type);
    if (large)
        appendUInt64BE(out, n);
    // Children win over payload, even when the list is empty.
    if (box.children) {
        for (const auto& child : *box.children)
            serializeInto(*child, out);
    } else {
        out.insert(out.end(), box.payload.begin(), box.payload.end());
    }
}

} // namespace

uint16_t readUInt16BE(std::span<const uint8_t> bytes, uint64_t offset) { return ByteReader(bytes).u16be(offset); }
uint32_t readUInt32BE(std::span<const uint8_t> bytes, uint64_t offset) { return ByteReader(bytes).u32be(offset); }
uint64_t readUInt64BE(std::span<const uint8_t> bytes, uint64_t offset) { return ByteReader(bytes).u64be(offset); }

void appendUInt8(Bytes& out, uint8_t value) { out.push_back(value); }

void appendUInt16BE(Bytes& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void appendUInt32BE(Bytes& out, uint32_t value)
{
    // Highest byte first, whatever the byte order of the machine.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

void appendUInt64BE(Bytes& out, uint64_t value)
{
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

void appendText(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

void appendZeros(Bytes& out, size_t count) { out.insert(out.end(), count, 0); }

MP4Box::MP4Box(std::string type_, Bytes payload_) : type(std::move(type_)), payload(std::move(payload_)) {}

MP4Box::Ptr MP4Box::make(std::string type, Bytes payload)
{
    return std::make_shared<MP4Box>(std::move(type), std::move(payload));
}

MP4Box::Ptr MP4Box::makeContainer(std::string type, std::vector<Ptr> children)
{
    auto box = make(std::move(type));
    box->children = std::move(children);
    return box;
}

const std::set<std::string, std::less<>>& MP4Box::containerTypes()
{
    // The body of a type listed here must consist of boxes from its first byte. One with fields
    // ahead of its children would have them misread as a box header.
    static const std::set<std::string, std::less<>> types{"moov", "trak", "mdia", "minf", "stbl",
                                                         "edts", "dinf", "tref", "mvex", "gmhd"};
    return types;
}

std::vector<MP4Box::Ptr> MP4Box::parse(std::span<const uint8_t> bytes, int64_t baseOffset)
{
    // A budget this large is never used up in practice, so the flag needs no check here.
    size_t budget = std::numeric_limits<size_t>::max();
    bool exhausted = false;
    return parseLevel(bytes, baseOffset, 0, budget, exhausted);
}

std::optional<std::vector<MP4Box::Ptr>> MP4Box::parse(std::span<const uint8_t> bytes, int64_t baseOffset,
                                                      size_t limit)
{
    bool exhausted = false;
    auto boxes = parseLevel(bytes, baseOffset, 0, limit, exhausted);
    // Going over the limit discards the partial tree, whereas a malformed box merely ends its
    // level and still gives a result.
    if (exhausted)
        return std::nullopt;
    return boxes;
}

uint64_t MP4Box::serializedSize(const MP4Box& box)
{
    uint64_t body = 0;
    if (box.children) {
        for (const auto& child : *box.children)
            body += serializedSize(*child);
    } else {
        body = box.payload.size();
    }
    uint64_t n = body + 8;
    // A body of 4294967287 bytes gives 4294967295 and still fits the short header; one byte more
    // needs the long one and gives 4294967304.
    return n > std::numeric_limits<uint32_t>::max() ? n + 8 : n;
}

Bytes MP4Box::serialized(const MP4Box& box)
{
    Bytes out;
    out.reserve(serializedSize(box));
    serializeInto(box, out);
    return out;
}

MP4Box::Ptr MP4Box::child(const MP4Box& box, std::string_view type)
{
    if (!box.children)
        return nullptr;
    // Looks at direct children only, and the first of several with the same type wins.
    for (const auto& c : *box.children)
        if (c->type == type)
            return c;
    return nullptr;
}

MP4Box::Ptr MP4Box::path(const Ptr& box, std::initializer_list<std::string_view> types)
{
    // The type of the starting box is not checked, and an empty list returns that box itself.
    // There is no backtracking: if the first "trak" lacks the next type, a later "trak" is not
    // tried.
    Ptr at = box;
    for (auto type : types) {
        if (!at)
            return nullptr;
        at = child(*at, type);
    }
    return at;
}

} // namespace kn
