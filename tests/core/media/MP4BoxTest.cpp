/*
 * Checks the MP4 box reader and writer on byte buffers built in memory, with no media file
 * involved. Most tests run a round trip: boxes are serialized, parsed into a tree, and the tree is
 * checked for offsets, children and raw payloads or serialized again and compared with the input.
 * The rest cover damaged sizes, the choice between the 32-bit and 64-bit size field, very deep
 * nesting and a cap on the number of boxes. The tests share no state, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include "core/media/MP4Box.h"
#include "support/MovieFixtures.h"

using kn::Bytes;
using kn::MP4Box;
using namespace kn::test;

namespace {

// Joins the top-level boxes in list order, since the writer takes one box at a time. Each pointer
// is dereferenced, so none may be null.
Bytes serialize(const std::vector<MP4Box::Ptr>& boxes)
{
    Bytes out;
    for (const auto& b : boxes) {
        Bytes one = MP4Box::serialized(*b);
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

TEST(MP4Box, BigEndianReadsAnswerZeroPastTheEnd)
{
    Bytes b{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    // Offset 6 is the last place where two of the eight bytes remain; offset 7 below leaves one,
    // and the answer is 0 rather than a partial value.
    EXPECT_EQ(kn::readUInt16BE(b, 6), 0x0708);
    EXPECT_EQ(kn::readUInt32BE(b, 0), 0x01020304u);
    EXPECT_EQ(kn::readUInt64BE(b, 0), 0x0102030405060708ull);
    EXPECT_EQ(kn::readUInt16BE(b, 7), 0);
    EXPECT_EQ(kn::readUInt32BE(b, 5), 0u);
    EXPECT_EQ(kn::readUInt64BE(b, 1), 0u);
    // Adding 4 to this offset wraps round to 2, so a bounds check written as offset + 4 <= size
    // would wrongly pass.
    EXPECT_EQ(kn::readUInt32BE(b, UINT64_MAX - 1), 0u);
}

TEST(MP4Box, ParsesContainersAndKeepsLeavesRaw)
{
    // The "udta" payload is itself shaped like an empty 8-byte box called "name", so wrongly
    // descending into it would produce a child.
    auto tree = container("moov", {box("mvhd", mvhdPayload(1000, 5000, 3)),
                                   container("trak", {box("tkhd", tkhdPayload(1, 16, 9)),
                                                      container("mdia", {box("hdlr", hdlrPayload("vide"))})}),
                                   box("udta", Bytes{0, 0, 0, 8, 'n', 'a', 'm', 'e'})});
    Bytes bytes = MP4Box::serialized(*tree);
    // The second argument is where the buffer starts in its file; every fileOffset below includes
    // it.
    auto parsed = MP4Box::parse(bytes, 1000);
    ASSERT_EQ(parsed.size(), 1u);
    const auto& moov = parsed[0];
    EXPECT_EQ(moov->fileOffset, 1000);
    EXPECT_EQ(moov->headerSize, 8);
    ASSERT_TRUE(moov->children);
    ASSERT_EQ(moov->children->size(), 3u);
    auto trak = MP4Box::child(*moov, "trak");
    ASSERT_TRUE(trak);
    // 1000 for the base, 8 for the "moov" header, then 8 + 100 for the whole "mvhd" box.
    EXPECT_EQ(trak->fileOffset, 1000 + 8 + 8 + 100);
    auto udta = MP4Box::child(*moov, "udta");
    EXPECT_FALSE(udta->children); // not a container type: raw bytes
    EXPECT_EQ(udta->payload.size(), 8u);
    // From the start of "trak": its 8-byte header, 92 for the whole "tkhd", then the "mdia" and
    // "hdlr" headers of 8 each.
    EXPECT_EQ(MP4Box::path(trak, {"mdia", "hdlr"})->payloadStart(), trak->fileOffset + 8 + 92 + 8 + 8);
    EXPECT_EQ(MP4Box::path(trak, {"mdia", "minf"}), nullptr);
    EXPECT_EQ(MP4Box::child(*udta, "name"), nullptr);
    EXPECT_EQ(MP4Box::serialized(*moov), bytes);
}

TEST(MP4Box, EndsTheListAtDamage)
{
    // An undamaged box of 8 + 4 = 12 bytes goes first in each case, so a count of 1 means only the
    // damaged tail was given up.
    Bytes good = MP4Box::serialized(*box("free", Bytes(4, 0)));
    struct Case {
        const char* name;
        Bytes tail;
        size_t boxes;
    } cases[] = {
        {"fewer than 8 bytes", Bytes{0, 0, 0}, 1},
        {"size below header", bytesOf({7, 0x66726565}), 1},
        {"overruns the buffer", bytesOf({64, 0x66726565, 0}), 1},
        {"64-bit size below 16", Bytes{0, 0, 0, 1, 'f', 'r', 'e', 'e', 0, 0, 0, 0, 0, 0, 0, 15}, 1},
        {"64-bit size cut short", Bytes{0, 0, 0, 1, 'f', 'r', 'e', 'e', 0, 0}, 1},
        {"64-bit size of 2^64-1", Bytes{0, 0, 0, 1, 'f', 'r', 'e', 'e', 255, 255, 255, 255, 255, 255, 255, 255}, 1},
        {"size 0 runs to the end", bytesOf({0, 0x66726565, 1, 2}), 2},
        {"64-bit size 0 runs to the end", Bytes{0, 0, 0, 1, 'f', 'r', 'e', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 9}, 2},
    };
    for (const auto& c : cases) {
        Bytes bytes = good;
        bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
        auto parsed = MP4Box::parse(bytes, 0);
        ASSERT_EQ(parsed.size(), c.boxes) << c.name;
        if (c.boxes == 2) {
            // The second box starts right after the 12 good bytes, and its header and payload
            // together must use up the whole tail.
            EXPECT_EQ(parsed[1]->fileOffset, 12) << c.name;
            EXPECT_EQ(parsed[1]->payload.size() + parsed[1]->headerSize, c.tail.size()) << c.name;
        }
    }
}

TEST(MP4Box, StrayBytesAfterTheLastChildAreDropped)
{
    Bytes inner = MP4Box::serialized(*box("mvhd", Bytes(10, 1)));
    // The declared size is 8 + 18 + 3 = 29, so the three stray bytes lie inside the container but
    // are too few for another header.
    Bytes bytes = bytesOf({static_cast<uint32_t>(8 + inner.size() + 3), 0x6d6f6f76});
    bytes.insert(bytes.end(), inner.begin(), inner.end());
    bytes.insert(bytes.end(), {7, 7, 7});
    auto parsed = MP4Box::parse(bytes, 0);
    ASSERT_EQ(parsed.size(), 1u);
    Bytes again = MP4Box::serialized(*parsed[0]);
    EXPECT_EQ(again.size(), bytes.size() - 3);
    // The size field must be worked out anew as 26; copying the stored 29 would make the box claim
    // bytes that are gone.
    EXPECT_EQ(kn::readUInt32BE(again, 0), again.size());
}

TEST(MP4Box, SizeFormFollowsTheLength)
{
    // Stored with a 64-bit size, written back in the short form.
    Bytes bytes{0, 0, 0, 1, 'u', 'd', 't', 'a', 0, 0, 0, 0, 0, 0, 0, 20, 1, 2, 3, 4};
    auto parsed = MP4Box::parse(bytes, 0);
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0]->headerSize, 16);
    // The stored size 20 counted a 16-byte header; with the 8-byte one it becomes 12.
    EXPECT_EQ(MP4Box::serialized(*parsed[0]), (Bytes{0, 0, 0, 12, 'u', 'd', 't', 'a', 1, 2, 3, 4}));

    // A body of 2^32 - 8 bytes or more needs the 64-bit form; one shared leaf
    // repeated keeps the test small.
    auto leaf = box("free", Bytes((1u << 22) - 8, 0));
    // Each leaf takes 2^22 bytes with its header, so 1024 of them give a body of 2^32. Only sizes
    // are computed, never the bytes.
    std::vector<MP4Box::Ptr> many(1024, leaf);
    auto big = container("moov", many);
    EXPECT_EQ(MP4Box::serializedSize(*big), (1ull << 32) + 16);
    many.pop_back();
    many.push_back(box("free", Bytes((1u << 22) - 16, 0)));
    EXPECT_EQ(MP4Box::serializedSize(*container("moov", many)), (1ull << 32) - 8 + 16); // body 2^32 - 8
    // One byte less gives a body of 2^32 - 9; with 8 header bytes that is 2^32 - 1, the largest
    // 32-bit size.
    many.back() = box("free", Bytes((1u << 22) - 17, 0));
    EXPECT_EQ(MP4Box::serializedSize(*container("moov", many)), (1ull << 32) - 1);
}

TEST(MP4Box, DeepNestingIsKeptWholeWithoutRecursingForever)
{
    // 5000 "trak" boxes inside each other: a stack-exhausting shape.
    const int depth = 5000;
    Bytes bytes;
    for (int i = 0; i < depth; ++i) {
        // Each size covers the box and all those inside it: 40000 for the outermost, down to 8 for
        // the innermost.
        kn::appendUInt32BE(bytes, static_cast<uint32_t>(8 * (depth - i)));
        kn::appendText(bytes, "trak");
    }
    auto parsed = MP4Box::parse(bytes, 0);
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(serialize(parsed), bytes);
    int levels = 0;
    // Follows first children only, stopping at a leaf or an empty container. Fewer than 100
    // levels, with the bytes unchanged above, means the deeper boxes stay as raw payload.
    for (auto at = parsed[0]; at && at->children && !at->children->empty(); at = at->children->front())
        ++levels;
    EXPECT_LT(levels, 100);
}

// A bounded parse counts every box of the tree, containers and leaves alike,
// and gives none beyond its limit rather than a tree cut short.
TEST(MP4Box, BoundedParseRefusesTreesWithTooManyBoxes)
{
    // A "moov" of three tracks, each with two leaves: 10 boxes in all.
    std::vector<MP4Box::Ptr> tracks;
    for (int i = 0; i < 3; ++i)
        tracks.push_back(container("trak", {box("tkhd", Bytes(4, 0)), box("free")}));
    Bytes bytes = MP4Box::serialized(*container("moov", tracks));
    bytes.insert(bytes.end(), {0, 0, 0, 8, 'f', 'r', 'e', 'e'}); // and one more at the top: 11
    // The limit is inclusive: exactly 11 boxes pass with a limit of 11.
    for (size_t limit : {size_t{11}, size_t{12}, size_t{100}}) {
        auto parsed = MP4Box::parse(bytes, 0, limit);
        ASSERT_TRUE(parsed) << limit;
        EXPECT_EQ(serialize(*parsed), bytes);
    }
    // With 10 the "moov" tree alone would fit, but the extra box at the top makes the whole parse
    // give nothing.
    for (size_t limit : {size_t{0}, size_t{1}, size_t{6}, size_t{10}})
        EXPECT_FALSE(MP4Box::parse(bytes, 0, limit)) << limit;
    // Damage still ends a bounded parse quietly.
    Bytes damaged = bytes;
    // Six bytes cannot hold a header, so they add no box to the count and a limit of 11 is still
    // enough.
    damaged.insert(damaged.end(), {0, 0, 0, 64, 'f', 'r'});
    auto parsed = MP4Box::parse(damaged, 0, 11);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->size(), 2u);
}

} // namespace
