/*
 * Checks a timecode writer from two sides: tracks built in memory are compared with known bytes,
 * and real or hand-built movie files are stamped, read back and restored. The file tests keep the
 * old bytes before a stamp, since both the checks on what changed and the checks on restore
 * compare against them. A file without a timecode track takes the add path, which appends a sample
 * and a new movie box; one with a single-sample track takes the update path, which overwrites
 * fields where they lie. Refusals are compared by message text, together with the unchanged file
 * and journal. The journal sits in the fixture's folder, and the tests that change the working
 * directory put it back.
 */
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "StampFixture.h"
#include "core/StampError.h"
#include "core/io/FileHandle.h"
#include "core/media/MovieInfo.h"
#include "support/MovieFixtures.h"

using namespace kn;
using namespace kn::test;
namespace TW = kn::TimecodeWriter;

namespace {

// The track as laid down field by field (track 3, sample at 0x1234, 25 fps,
// movie 2000/1000 s), written out independently of the writer.
const char* const kQuickTimeTrack =
    "000001fa7472616b0000005c746b68640000000300000000000000000000000300000000000007d00000000000000000"
    "000000000000000000010000000000000000000000000000000100000000000000000000000000004000000000000000"
    "0000000000000024656474730000001c656c73740000000000000001000007d00000000000010000000001726d646961"
    "000000206d646864000000000000000000000000000000190000003255c400000000003068646c72000000006d686c72"
    "746d63640000000000000000000000000f54696d65436f646548616e646c65720000011a6d696e6600000056676d6864"
    "00000018676d696e0000000000408000800080000000000000000036746d63640000002e74636d690000000000000000"
    "000c0000ffffffffffff0000000000000d4c7563696461204772616e64650000002464696e660000001c647265660000"
    "0000000000010000000c75726c2000000001000000987374626c0000003473747364000000000000000100000024746d"
    "636400000000000000010000000000000002000000190000000119000000000000187374747300000000000000010000"
    "0001000000320000001c737473630000000000000001000000010000000100000001000000147374737a000000000000"
    "000400000001000000147374636f000000000000000100001234";
// The same track in the other container's form. A 12-byte nmhd stands in place of the 86-byte
// gmhd, which accounts for the whole difference of 506 - 432 = 74 bytes. The handler name ends
// with a zero here and starts with its length 0x0f there, so hdlr takes 48 bytes in both.
const char* const kMp4Track =
    "000001b07472616b0000005c746b68640000000300000000000000000000000300000000000007d00000000000000000"
    "000000000000000000010000000000000000000000000000000100000000000000000000000000004000000000000000"
    "0000000000000024656474730000001c656c73740000000000000001000007d00000000000010000000001286d646961"
    "000000206d646864000000000000000000000000000000190000003255c400000000003068646c720000000000000000"
    "746d636400000000000000000000000054696d65436f646548616e646c657200000000d06d696e660000000c6e6d6864"
    "000000000000002464696e660000001c6472656600000000000000010000000c75726c2000000001000000987374626c"
    "0000003473747364000000000000000100000024746d6364000000000000000100000000000000020000001900000001"
    "190000000000001873747473000000000000000100000001000000320000001c73747363000000000000000100000001"
    "0000000100000001000000147374737a000000000000000400000001000000147374636f000000000000000100001234";

// Turns two hex digits at a time into one byte, so "01fa" gives 0x01, 0xFA. The bound i + 1 < size
// drops a last lone digit instead of reading past the text.
Bytes fromHex(const std::string& hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Gives the refusal text of a stamp. Only StampError is caught, so another kind of exception still
// fails the test, and a stamp that goes through returns a text that matches no expected message.
std::string stampError(const std::filesystem::path& path, const Timecode& tc)
{
    try {
        TW::stamp(path, tc);
    } catch (const StampError& e) {
        return e.what();
    }
    return "(no error)";
}

// Fills in just the container kind and the movie's time, so that makeTimecodeTrack can be run on
// extreme durations without a file behind them.
MovieInfo infoWith(bool quickTime, int64_t timescale, int64_t duration)
{
    MovieInfo info;
    info.isQuickTime = quickTime;
    info.movieTimescale = timescale;
    info.movieDuration = duration;
    return info;
}

TEST(TimecodeTrack, LaidDownByteForByte)
{
    auto qt = TW::makeTimecodeTrack(infoWith(true, 1000, 2000), 3, 0x1234, 25, 1, false);
    EXPECT_EQ(MP4Box::serialized(*qt), fromHex(kQuickTimeTrack));
    // The computed size has to agree with the size field in the bytes themselves: 0x1FA is 506.
    // The same holds below for 0x1B0, which is 432.
    EXPECT_EQ(MP4Box::serializedSize(*qt), 506u);
    auto mp4 = TW::makeTimecodeTrack(infoWith(false, 1000, 2000), 3, 0x1234, 25, 1, false);
    EXPECT_EQ(MP4Box::serialized(*mp4), fromHex(kMp4Track));
    EXPECT_EQ(MP4Box::serializedSize(*mp4), 432u);
}

TEST(TimecodeTrack, LongFormsWhereNeeded)
{
    // The rows sit on either side of the 32-bit limit. 4294967287 still fits a short chunk offset
    // and 4294967296 is the first that does not. In the last row the movie duration itself fits,
    // but 2147483.648 s counted in units of 1/30000 s does not.
    struct Case {
        const char* name;
        int64_t movieTimescale, movieDuration, sampleOffset;
        bool longTimes, wideOffset;
    } cases[] = {
        {"short", 1000, 2000, 4294967295 - 8, false, false},
        {"sample beyond 32 bits", 1000, 2000, 4294967296, false, true},
        {"movie duration beyond 32 bits", 1, 4294967296, 100, true, false},
        {"media duration beyond 32 bits", 1000, 2147483648, 100, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto trak = TW::makeTimecodeTrack(infoWith(false, c.movieTimescale, c.movieDuration), 2, c.sampleOffset,
                                          30000, 1001, true);
        // The three headers are expected to change form together. In the last row only the media
        // duration overflows, yet tkhd and elst must be long as well.
        for (const char* type : {"tkhd", "mdhd", "elst"}) {
            MP4Box::Ptr b = std::string(type) == "tkhd" ? MP4Box::child(*trak, "tkhd")
                            : std::string(type) == "mdhd" ? MP4Box::path(trak, {"mdia", "mdhd"})
                                                          : MP4Box::path(trak, {"edts", "elst"});
            ASSERT_TRUE(b);
            // The first payload byte of these boxes is the version: 0 for 32-bit times, 1 for
            // 64-bit times.
            EXPECT_EQ(b->payload[0], c.longTimes ? 1 : 0) << type;
        }
        // Version 1 widens the creation time, modification time and duration by 4 bytes each, so
        // 84 + 3 x 4 = 96.
        EXPECT_EQ(MP4Box::child(*trak, "tkhd")->payload.size(), c.longTimes ? 96u : 84u);
        auto stbl = MP4Box::path(trak, {"mdia", "minf", "stbl"});
        auto chunk = MP4Box::child(*stbl, c.wideOffset ? "co64" : "stco");
        ASSERT_TRUE(chunk);
        // The two chunk offset boxes exclude each other; a track holding both would leave a reader
        // to choose between them.
        EXPECT_FALSE(MP4Box::child(*stbl, c.wideOffset ? "stco" : "co64"));
        // Four bytes of version and flags and four of entry count come first, so the first offset
        // is at 8 in both forms and only its width differs.
        uint64_t offset = c.wideOffset ? readUInt64BE(chunk->payload, 8) : readUInt32BE(chunk->payload, 8);
        EXPECT_EQ(offset, static_cast<uint64_t>(c.sampleOffset));
        // Drop frame and the 24-hour flag, 30 frames per second.
        auto stsd = MP4Box::child(*stbl, "stsd");
        // The flags are at 28: 8 bytes of version and count, then 16 of the entry's size, format,
        // reserved bytes and reference index, then 4 reserved. Time scale and frame duration
        // follow at 32 and 36, which puts the frame count byte at 40.
        EXPECT_EQ(readUInt32BE(stsd->payload, 28), 3u);
        EXPECT_EQ(stsd->payload[40], 30);
    }
    // The media duration of the long case: 30000 x 2147483.648 s.
    auto trak = TW::makeTimecodeTrack(infoWith(false, 1000, 2147483648), 2, 100, 30000, 1001, false);
    // In a version 1 mdhd the duration is at 24, behind 4 bytes of version and flags, two 8-byte
    // times and the 4-byte time scale.
    EXPECT_EQ(readUInt64BE(MP4Box::path(trak, {"mdia", "mdhd"})->payload, 24), 64424509440ull);
    // The stts delta has no 64-bit form. A duration that is too long is held at the largest 32-bit
    // value; cutting off its high bits would give an arbitrary short one.
    EXPECT_EQ(readUInt32BE(MP4Box::path(trak, {"mdia", "minf", "stbl", "stts"})->payload, 12), 0xFFFFFFFFu);
}

// Expects the next ID named in mvhd when it lies above the IDs in use, and otherwise the highest
// used ID plus one.
TEST(TimecodeTrack, NextTrackID)
{
    // Builds a movie box holding nothing but the headers that carry IDs. Without a next value the
    // mvhd is left out altogether; v1 picks the long header forms, in which the ID fields lie
    // further back.
    auto moov = [](std::vector<uint32_t> ids, std::optional<uint32_t> next, bool v1 = false) {
        std::vector<MP4Box::Ptr> children;
        if (next)
            children.push_back(box("mvhd", mvhdPayload(1000, 1000, *next, v1)));
        for (uint32_t id : ids)
            children.push_back(container("trak", {box("tkhd", tkhdPayload(id, 0, 0, v1))}));
        return container("moov", children);
    };
    EXPECT_EQ(TW::nextTrackID(*moov({1, 2}, 3)), 3u);
    // A stated 3 is stale once track 7 exists, so the answer is 7 + 1.
    EXPECT_EQ(TW::nextTrackID(*moov({1, 7}, 3)), 8u);
    // A gap is respected: 10 is free and stated, so it is not lowered to 3.
    EXPECT_EQ(TW::nextTrackID(*moov({1, 2}, 10)), 10u);
    // Zero is no usable track ID, so the tracks decide here, as they do below where there is no
    // mvhd at all.
    EXPECT_EQ(TW::nextTrackID(*moov({1, 2}, 0)), 3u);
    EXPECT_EQ(TW::nextTrackID(*moov({4}, std::nullopt)), 5u);
    EXPECT_EQ(TW::nextTrackID(*moov({1, 9}, 12, true)), 12u);
    // The result is wider than 32 bits so that running out of IDs shows as 2^32 and does not wrap
    // round to 0.
    EXPECT_EQ(TW::nextTrackID(*moov({0xFFFFFFFF}, 2)), 0x100000000ull);
}

// Adds nothing to StampTest but a suite name; the tests that write files take their folder,
// journal and cleared hooks from it.
class Stamping : public StampTest {};

// The add path on ffmpeg files of both containers, checked box by box.
TEST_F(Stamping, AddsATrackBehindTheOldEnd)
{
    // Both containers are run because the new track has a different form, and so a different size,
    // in each.
    for (const char* name : {"a.mp4", "a.mov"}) {
        SCOPED_TRACE(name);
        auto path = makeClip(dir / name, ClipSpec().withRate("25"));
        MovieInfo before = MovieInfo::read(path);
        ASSERT_FALSE(before.tmcd);
        std::string oldBytes = readAll(path);
        // Taken from the old movie box before the stamp, to be compared with the ID the new track
        // really gets.
        uint64_t id = TW::nextTrackID(*before.moov);
        Timecode tc = tcOf("01:00:00:00", {25, 1}, false);

        EXPECT_EQ(TW::stamp(path, tc), "added timecode track");

        std::string now = readAll(path);
        ASSERT_GT(now.size(), oldBytes.size() + 12);
        // Nothing before the old end changed but the old movie box's type.
        std::string expectedPrefix = oldBytes;
        // The type follows the 4-byte size, hence offset + 4. Because the size stays, a reader
        // steps over the old movie box as free space and arrives at the appended boxes.
        expectedPrefix.replace(static_cast<size_t>(before.moovBox.offset + 4), 4, "free");
        EXPECT_TRUE(now.compare(0, oldBytes.size(), expectedPrefix) == 0);
        // The sample's box is an 8-byte header and a 4-byte frame number. One hour at 25 fps is
        // 3600 x 25 = 90000 frames, which is 0x00015F90.
        Bytes mdat = readRange(path, before.fileSize, 12);
        EXPECT_EQ(mdat, (Bytes{0, 0, 0, 12, 'm', 'd', 'a', 't', 0, 0x01, 0x5F, 0x90}));

        MovieInfo after = MovieInfo::read(path);
        EXPECT_EQ(after.moovBox.offset, before.fileSize + 12);
        // The new movie box ends exactly where the file ends, so nothing stray was written behind
        // it.
        EXPECT_EQ(after.fileSize, before.fileSize + 12 + after.moovBox.size);
        ASSERT_TRUE(after.existingTC);
        EXPECT_EQ(*after.existingTC, tc);
        // The offset names the sample itself, 8 bytes past the start of its mdat box.
        EXPECT_EQ(after.tmcdSampleOffset, before.fileSize + 8);

        // One more track, right after the last old one, with the next ID.
        auto tracks = [](const MovieInfo& i) {
            std::vector<MP4Box::Ptr> t;
            for (const auto& c : *i.moov->children)
                if (c->type == "trak")
                    t.push_back(c);
            return t;
        };
        auto newTracks = tracks(after);
        ASSERT_EQ(newTracks.size(), tracks(before).size() + 1);
        EXPECT_EQ(newTracks.back(), after.tmcd);
        auto lastTrak = std::find_if(after.moov->children->rbegin(), after.moov->children->rend(),
                                     [](const auto& b) { return b->type == "trak"; });
        EXPECT_EQ(*lastTrak, after.tmcd);
        // Offset 12 is the track ID of a version 0 tkhd, behind version and flags and two 4-byte
        // times.
        EXPECT_EQ(readUInt32BE(MP4Box::child(*after.tmcd, "tkhd")->payload, 12), id);
        EXPECT_EQ(MP4Box::serializedSize(*after.tmcd), std::string(name) == "a.mov" ? 506u : 432u);
        auto mvhd = MP4Box::child(*after.moov, "mvhd");
        // Offset 96 is the last field of a version 0 mvhd, the next free track ID. It has to move
        // past the new track, or a later track would be given the same ID.
        EXPECT_EQ(readUInt32BE(mvhd->payload, 96), id + 1);

        // The video track refers to it, before its media box.
        auto& video = *after.video->children;
        auto tref = std::find_if(video.begin(), video.end(), [](const auto& b) { return b->type == "tref"; });
        auto mdia = std::find_if(video.begin(), video.end(), [](const auto& b) { return b->type == "mdia"; });
        ASSERT_NE(tref, video.end());
        EXPECT_LT(tref, mdia);
        // The sizes nest: a 4-byte ID in a 12-byte tmcd box, in a 20-byte tref box. The ID is
        // compared as a single low byte, which is enough for the small IDs of these clips.
        EXPECT_EQ(MP4Box::serialized(**tref), (Bytes{0, 0, 0, 20, 't', 'r', 'e', 'f', 0, 0, 0, 12, 't', 'm', 'c', 'd', 0,
                                                     0, 0, static_cast<uint8_t>(id)}));

        // Every old track is carried over as it was; the video track only gains the reference.
        auto oldTracks = tracks(before);
        // Old and new tracks can be paired by index because the new one was put behind the last
        // old one.
        for (size_t i = 0; i < oldTracks.size(); ++i) {
            // This compares box pointers, not contents: before.video is one of the boxes in the
            // old movie tree.
            if (oldTracks[i] == before.video) {
                std::vector<MP4Box::Ptr> kept;
                // Takes the added reference out again and rebuilds the track, so that the rest of
                // it can be compared byte for byte with the old one.
                for (const auto& c : *newTracks[i]->children)
                    if (c != *tref)
                        kept.push_back(c);
                EXPECT_EQ(MP4Box::serialized(*MP4Box::makeContainer("trak", kept)), MP4Box::serialized(*oldTracks[i]));
            } else {
                EXPECT_EQ(MP4Box::serialized(*newTracks[i]), MP4Box::serialized(*oldTracks[i]));
            }
        }
        EXPECT_EQ(ffprobeTimecode(path), "01:00:00:00");
        EXPECT_EQ(TW::readStartFrame(path), tc.frames);
    }
}

TEST_F(Stamping, ReplacesAnExistingTimecodeReference)
{
    // The video track already points at a track that is not there.
    auto video = track("vide", 1, 25, {box("stts", sttsPayload({{25, 1}}))},
                       {container("tref", {box("tmcd", bytesOf({9}))})});
    // The mvhd names 2 as the next ID while the reference names 9. The movie has no timecode
    // track, so the stamp takes the add path despite the reference.
    writeBoxes(dir / "r.mp4", {box("ftyp", ftypPayload("isom")), box("mdat", Bytes(64, 0)),
                               container("moov", {box("mvhd", mvhdPayload(25, 25, 2)), video})});
    EXPECT_EQ(TW::stamp(dir / "r.mp4", Timecode{100, {25, 1}, false}), "added timecode track");
    MovieInfo info = MovieInfo::read(dir / "r.mp4");
    // Counts the tref boxes, since a second one beside the old would still let the lookup below
    // find a match.
    int trefs = 0;
    for (const auto& c : *info.video->children)
        trefs += c->type == "tref";
    EXPECT_EQ(trefs, 1);
    auto ref = MP4Box::path(info.video, {"tref", "tmcd"});
    ASSERT_TRUE(ref);
    // The payload is the new ID alone. Had the writer appended to the old list, 9 would still
    // stand in front of 2.
    EXPECT_EQ(ref->payload, bytesOf({2}));
    EXPECT_EQ(info.existingTC, (Timecode{100, {25, 1}, false}));
}

// A single-sample track is rewritten where it lies; the file keeps its length.
TEST_F(Stamping, UpdatesAnExistingTrackInPlace)
{
    // Bit 0 of the flags follows drop frame, bit 1 is set whatever it was, and the higher bits are
    // kept: 15 without drop frame becomes 14, and 0 becomes 2.
    struct Case {
        uint32_t oldFlags;
        bool dropFrame;
        uint32_t expectedFlags;
    } cases[] = {{15, false, 14}, {15, true, 15}, {0, false, 2}, {0, true, 3}};
    for (const auto& c : cases) {
        // Gives each case its own number in a failure message: flags 15 with drop frame show as
        // 151.
        SCOPED_TRACE(c.oldFlags * 10 + c.dropFrame);
        auto tc = track("tmcd", 2, 25,
                        {box("stsd", tmcdStsdPayload(c.oldFlags, 25, 1, 25)), box("stts", sttsPayload({{1, 250}})),
                         box("stsz", stszPayload(4, 1)), box("stco", stcoPayload({16}))});
        // The old track lasts 250 units at 25 per second, which is 10 seconds. After the change to
        // a time scale of 30000 the same 10 seconds must read 300000.
        MP4Box::path(tc, {"mdia", "mdhd"})->payload = mdhdPayload(25, 250);
        auto moov = container("moov", {box("mvhd", mvhdPayload(25, 250, 3)), track("vide", 1, 25, {}), tc});
        writeBoxes(dir / "u.mov", {box("ftyp", ftypPayload("qt  ")), box("mdat", bytesOf({1234})), moov});
        std::string before = readAll(dir / "u.mov");
        // Read before the stamp but still used for box positions after it. That is valid only
        // because an update moves no box.
        MovieInfo info = MovieInfo::read(dir / "u.mov");

        // The rate differs from the track's 25 fps on purpose, so that the media header and the
        // stts delta have to be rewritten too.
        Timecode stamped{5000, {30000, 1001}, c.dropFrame};
        EXPECT_EQ(TW::stamp(dir / "u.mov", stamped), "updated timecode track");
        std::string after = readAll(dir / "u.mov");
        ASSERT_EQ(after.size(), before.size());

        auto stsd = MP4Box::path(info.tmcd, {"mdia", "minf", "stbl", "stsd"});
        auto mdhd = MP4Box::path(info.tmcd, {"mdia", "mdhd"});
        auto stts = MP4Box::path(info.tmcd, {"mdia", "minf", "stbl", "stts"});
        // Three 4-byte fields and one byte for the frame count, 30 for 30000/1001, make 13 bytes
        // in a row in the sample description.
        Bytes description = bytesOf({c.expectedFlags, 30000, 1001});
        description.push_back(30);
        // Only these ranges may differ, and they hold exactly these bytes.
        std::vector<std::pair<int64_t, Bytes>> expected{
            {stsd->payloadStart() + 28, description},
            {16, bytesOf({5000})},
            {mdhd->payloadStart() + 12, bytesOf({30000, 300000})},
            {stts->payloadStart() + 12, bytesOf({300000})},
        };
        // Lays the expected ranges over the old file. Comparing the result with the whole new file
        // also proves that no byte outside them changed.
        std::string want = before;
        for (const auto& [offset, bytes] : expected)
            want.replace(static_cast<size_t>(offset), bytes.size(), std::string(bytes.begin(), bytes.end()));
        EXPECT_TRUE(after == want);
        EXPECT_EQ(MovieInfo::read(dir / "u.mov").existingTC, stamped);
    }
}

// Covers the two cases in which the media header stays as it is. The sample and its description
// are still rewritten, so the stamp reports an update.
TEST_F(Stamping, LeavesVersion1OrUnchangedMediaHeadersAlone)
{
    for (bool version1 : {true, false}) {
        auto tc = track("tmcd", 2, 25,
                        {box("stsd", tmcdStsdPayload(2, 30000, 1001, 30)), box("stts", sttsPayload({{1, 250}})),
                         box("stsz", stszPayload(4, 1)), box("stco", stcoPayload({16}))});
        // In the first round the header is version 1 and its time scale of 25 differs from the
        // stamped 30000, yet it is left alone. In the second it is version 0 and already says
        // 30000.
        MP4Box::path(tc, {"mdia", "mdhd"})->payload = mdhdPayload(version1 ? 25 : 30000, 250, version1);
        auto moov = container("moov", {box("mvhd", mvhdPayload(25, 250, 3)), track("vide", 1, 25, {}), tc});
        writeBoxes(dir / "v.mov", {box("ftyp", ftypPayload("qt  ")), box("mdat", bytesOf({1})), moov});
        MovieInfo info = MovieInfo::read(dir / "v.mov");
        auto mdhd = MP4Box::path(info.tmcd, {"mdia", "mdhd"});
        // The stts delta is counted in the media time scale. Rewriting it while mdhd stays would
        // give the sample a wrong length.
        auto stts = MP4Box::path(info.tmcd, {"mdia", "minf", "stbl", "stts"});
        // The 8 extra bytes take in the box header, so a changed size or type would show as well.
        Bytes mdhdBefore = readRange(dir / "v.mov", mdhd->fileOffset, mdhd->payload.size() + 8);
        Bytes sttsBefore = readRange(dir / "v.mov", stts->fileOffset, stts->payload.size() + 8);
        EXPECT_EQ(TW::stamp(dir / "v.mov", Timecode{7, {30000, 1001}, false}), "updated timecode track");
        EXPECT_EQ(readRange(dir / "v.mov", mdhd->fileOffset, mdhd->payload.size() + 8), mdhdBefore);
        EXPECT_EQ(readRange(dir / "v.mov", stts->fileOffset, stts->payload.size() + 8), sttsBefore);
    }
}

// Every refusal writes nothing and leaves the journal as it was.
TEST_F(Stamping, RefusalsChangeNothing)
{
    auto videoTrack = track("vide", 1, 25, {box("stts", sttsPayload({{25, 1}}))});
    // Makes a timecode track in which the sample format, the number of samples or the chunk offset
    // can be spoiled alone, so that a refusal can be traced to that one fault.
    auto tmcdTrack = [](const std::string& format, uint32_t samples, uint32_t chunkOffset = 16) {
        return track("tmcd", 2, 25,
                     {box("stsd", tmcdStsdPayload(2, 25, 1, 25, format)), box("stsz", stszPayload(4, samples)),
                      box("stco", stcoPayload({chunkOffset}))});
    };
    auto ftyp = box("ftyp", ftypPayload("isom"));
    auto mvhd = box("mvhd", mvhdPayload(25, 25, 3));
    // An mvex box in the movie box is what marks a file as fragmented.
    writeBoxes(dir / "frag.mp4", {ftyp, container("moov", {mvhd, videoTrack, container("mvex", {})})});
    writeBoxes(dir / "novideo.mp4", {ftyp, container("moov", {mvhd, track("soun", 1, 48000, {})})});
    writeBoxes(dir / "two.mov", {ftyp, box("mdat", bytesOf({1})), container("moov", {mvhd, videoTrack, tmcdTrack("tmcd", 2)})});
    writeBoxes(dir / "text.mov", {ftyp, box("mdat", bytesOf({1})), container("moov", {mvhd, videoTrack, tmcdTrack("text", 1)})});
    // The media box is last here, so cutting 10 bytes off the file leaves that box claiming more
    // than is there, while the movie box stays whole.
    writeBoxes(dir / "trunc.mp4", {ftyp, container("moov", {mvhd, videoTrack}), box("mdat", Bytes(100, 0))});
    std::filesystem::resize_file(dir / "trunc.mp4", std::filesystem::file_size(dir / "trunc.mp4") - 10);
    writeBoxes(dir / "damaged.mp4", {ftyp, box("mdat", Bytes(4, 0))});
    // A stated size of 3 is less than the 8 bytes of the header itself. The length is passed
    // explicitly because the text starts with zero bytes, at which a plain C string would end.
    writeAll(dir / "damaged.mp4", readAll(dir / "damaged.mp4") + std::string("\0\0\0\3free", 8));
    writeBoxes(dir / "nomoov.mp4", {ftyp, box("mdat", Bytes(4, 0))});
    // A timecode sample that lies past the end of the file (which a write
    // would grow into a huge sparse file), across its end, or inside the
    // movie box. The offsets are fixed-width, so the layout is known first.
    auto withSampleAt = [&](const std::string& name, std::function<uint32_t(const MovieInfo&)> offset) {
        auto boxes = [&](uint32_t at) {
            return std::vector<MP4Box::Ptr>{ftyp, box("mdat", Bytes(64, 7)),
                                            container("moov", {mvhd, videoTrack, tmcdTrack("tmcd", 1, at)})};
        };
        writeBoxes(dir / name, boxes(16));
        writeBoxes(dir / name, boxes(offset(MovieInfo::read(dir / name))));
    };
    withSampleAt("pastend.mov", [](const MovieInfo&) { return 0xFFFFFF00u; });
    // A sample that starts exactly at the file size lies wholly outside, the nearest such case.
    withSampleAt("atend.mov", [](const MovieInfo& i) { return static_cast<uint32_t>(i.fileSize); });
    // Two of the sample's four bytes are inside the file and two are beyond it, so checking the
    // start alone would not be enough.
    withSampleAt("acrossend.mov", [](const MovieInfo& i) { return static_cast<uint32_t>(i.fileSize - 2); });
    withSampleAt("inmoov.mov", [](const MovieInfo& i) { return static_cast<uint32_t>(i.moovBox.offset + 8); });
    // Three bytes lie before the movie box and the fourth is the first byte of its size field.
    // Writing such a sample would damage the box header.
    withSampleAt("intomoov.mov", [](const MovieInfo& i) { return static_cast<uint32_t>(i.moovBox.offset - 3); });
    for (const char* raw : {"clip.mxf", "clip.BRAW", "clip.R3D", "clip.nev", "clip.crm"})
        writeAll(dir / raw, "not a movie");

    // The expected texts are compared whole. For damaged.mp4 the message names the start of the
    // broken 8-byte header, which is the file size less 8.
    const std::pair<const char*, std::string> cases[] = {
        {"clip.mxf", "Camera raw and MXF files are never written to"},
        {"clip.BRAW", "Camera raw and MXF files are never written to"},
        {"clip.R3D", "Camera raw and MXF files are never written to"},
        {"clip.nev", "Camera raw and MXF files are never written to"},
        {"clip.crm", "Camera raw and MXF files are never written to"},
        {"frag.mp4", "Fragmented MP4 is not supported"},
        {"novideo.mp4", "No video track"},
        {"two.mov", "Existing timecode track has 2 entries; not supported"},
        {"text.mov", "Unreadable timecode track"},
        {"pastend.mov", "Unreadable timecode track"},
        {"atend.mov", "Unreadable timecode track"},
        {"acrossend.mov", "Unreadable timecode track"},
        {"inmoov.mov", "Unreadable timecode track"},
        {"intomoov.mov", "Unreadable timecode track"},
        {"trunc.mp4", "File appears truncated"},
        {"damaged.mp4", "Damaged MP4 structure at byte " + std::to_string(std::filesystem::file_size(dir / "damaged.mp4") - 8)},
        {"nomoov.mp4", "No movie header (moov) found \u2014 not a finished MP4/MOV"},
    };
    // A journal with another file's entry already in it.
    auto other = makeClip(dir / "other.mp4", ClipSpec().withAudio(""));
    // Stamping another clip first gives the journal real content; an empty journal could not show
    // that a refusal had dropped or rewritten an entry.
    TW::stamp(other, Timecode{1, {25, 1}, false});
    const std::string journal = journalText();
    for (const auto& [name, message] : cases) {
        SCOPED_TRACE(name);
        std::string before = readAll(dir / name);
        // The modification time also catches a write that puts the same bytes back, which
        // comparing contents would miss.
        auto modified = std::filesystem::last_write_time(dir / name);
        EXPECT_EQ(stampError(dir / name, Timecode{90000, {25, 1}, false}), message);
        EXPECT_TRUE(readAll(dir / name) == before);
        EXPECT_EQ(std::filesystem::last_write_time(dir / name), modified);
        EXPECT_EQ(journalText(), journal);
    }
    // Right up to the movie box is where samples may lie.
    withSampleAt("beforemoov.mov", [](const MovieInfo& i) { return static_cast<uint32_t>(i.moovBox.offset - 4); });
    // A sample at movie box - 4 ends exactly where the box starts. With the - 3 case above, this
    // pins the limit to the byte.
    EXPECT_EQ(TW::stamp(dir / "beforemoov.mov", Timecode{90000, {25, 1}, false}), "updated timecode track");
    TW::restore(dir / "beforemoov.mov");
    // Restoring removes the entry it used and leaves the other clip's entry as it was, so the
    // journal text is the same as before the stamp.
    EXPECT_EQ(journalText(), journal);
    // A raw file is refused before it is even looked for.
    EXPECT_EQ(stampError(dir / "missing.MXF", Timecode{1, {25, 1}, false}),
              "Camera raw and MXF files are never written to");
    // Values the stored fields cannot hold are refused, never cut.
    EXPECT_EQ(stampError(other, Timecode{-1, {25, 1}, false}), "This timecode cannot be stored in a timecode track");
    // 2^32 is the first frame number that does not fit the 4-byte sample; stored with its high
    // bits cut off it would become 0. The time scale below meets the same limit.
    EXPECT_EQ(stampError(other, Timecode{int64_t(1) << 32, {25, 1}, false}),
              "This timecode cannot be stored in a timecode track");
    EXPECT_EQ(stampError(other, Timecode{1, {int64_t(1) << 32, 1}, false}),
              "This timecode cannot be stored in a timecode track");
    EXPECT_EQ(journalText(), journal);
}

// ffmpeg files at every common rate, by both paths: ffprobe, mediainfo and
// the read-back agree, and picture and sound are untouched.
TEST_F(Stamping, RatesAndPathsAgreeWithIndependentReaders)
{
    // Each row pairs the rate text given to ffmpeg with the same rate as numbers, and a start time
    // chosen near a rollover or a drop-frame boundary where the counting is most easily wrong.
    struct Rate {
        const char* ffmpeg;
        FrameRate rate;
        bool dropFrame;
        const char* start;
    } rates[] = {
        {"24000/1001", {24000, 1001}, false, "01:02:03:04"}, {"24", {24, 1}, false, "23:59:59:23"},
        {"25", {25, 1}, false, "10:00:00:00"},               {"30000/1001", {30000, 1001}, true, "00:10:00;00"},
        {"30", {30, 1}, false, "12:34:56:29"},               {"50", {50, 1}, false, "01:00:00:49"},
        {"60000/1001", {60000, 1001}, true, "09:59:59;59"},
    };
    for (const auto& r : rates) {
        for (bool update : {false, true}) {
            SCOPED_TRACE(std::string(r.ffmpeg) + (update ? " update" : " add"));
            // The row's index goes into the name because a rate such as 24000/1001 has a slash in
            // it. Row 0 gives c0a.mp4 and c0u.mov.
            std::string name = std::string("c") + std::to_string(&r - rates) + (update ? "u.mov" : "a.mp4");
            ClipSpec spec = ClipSpec().withRate(r.ffmpeg).withSeconds(0.5);
            // Asking ffmpeg for a timecode puts a timecode track into the clip, and that is what
            // sends the stamp down the update path. The semicolon asks for drop frame.
            if (update)
                spec.withTimecode(r.dropFrame ? "00:00:00;00" : "00:00:00:00");
            auto path = makeClip(dir / name, spec);
            // Hashes of the streams taken before the stamp, compared at the end to show that
            // picture and sound did not change.
            std::string hashes = streamHashes(path);
            // Drop frame matters to the count: 00:10:00;00 is 18000 frames less two for nine of
            // the ten minutes, so 17982.
            Timecode tc = tcOf(r.start, r.rate, r.dropFrame);
            MovieInfo before = MovieInfo::read(path);
            std::string oldBytes = readAll(path);

            EXPECT_EQ(TW::stamp(path, tc), update ? "updated timecode track" : "added timecode track");

            // The sample description and the sample hold exactly the laid-down values.
            MovieInfo after = MovieInfo::read(path);
            ASSERT_TRUE(after.tmcd && after.tmcdSampleOffset);
            auto stsd = MP4Box::path(after.tmcd, {"mdia", "minf", "stbl", "stsd"});
            // The flags are 2 for the 24-hour count plus 1 for drop frame, so 3 for the two
            // drop-frame rates and 2 for the others.
            Bytes fields = bytesOf({static_cast<uint32_t>(2 + r.dropFrame), static_cast<uint32_t>(r.rate.timescale),
                                    static_cast<uint32_t>(r.rate.frameDuration)});
            fields.push_back(static_cast<uint8_t>(r.rate.nominal()));
            EXPECT_EQ(Bytes(stsd->payload.begin() + 28, stsd->payload.begin() + 41), fields);
            EXPECT_EQ(readRange(path, *after.tmcdSampleOffset, 4), bytesOf({static_cast<uint32_t>(tc.frames)}));
            if (update) {
                // In place: the same length, and changes only inside the description, the
                // sample, and the media header's time scale and duration with the one-entry
                // "stts" delta when ffmpeg's track used another time scale.
                std::string now = readAll(path);
                ASSERT_EQ(now.size(), oldBytes.size());
                auto mdhd = MP4Box::path(after.tmcd, {"mdia", "mdhd"});
                auto stts = MP4Box::path(after.tmcd, {"mdia", "minf", "stbl", "stts"});
                EXPECT_EQ(readUInt32BE(mdhd->payload, 12), r.rate.timescale);
                // Pairs of offset and length: the 13 description bytes, the 4-byte sample, the
                // time scale and duration side by side in mdhd, and the stts delta.
                std::vector<std::pair<int64_t, int64_t>> ranges{{stsd->payloadStart() + 28, 13},
                                                                {*after.tmcdSampleOffset, 4},
                                                                {mdhd->payloadStart() + 12, 8},
                                                                {stts->payloadStart() + 12, 4}};
                for (size_t i = 0; i < now.size(); ++i) {
                    int64_t at = static_cast<int64_t>(i);
                    bool allowed = std::any_of(ranges.begin(), ranges.end(), [&](const auto& range) {
                        return at >= range.first && at < range.first + range.second;
                    });
                    if (now[i] != oldBytes[i] && !allowed) {
                        ADD_FAILURE() << "byte " << i << " changed";
                        // Stops at the first stray byte, since shifted contents would otherwise
                        // report nearly the whole file.
                        break;
                    }
                }
            } else {
                EXPECT_EQ(after.tmcdSampleOffset, before.fileSize + 8);
            }
            // The two outside tools find the track by their own parsing, so an error shared by the
            // writer and its own reader would still show here.
            EXPECT_EQ(ffprobeTimecode(path), r.start);
            EXPECT_EQ(mediainfoTimecode(path), r.start);
            EXPECT_EQ(TW::readStartFrame(path), tc.frames);
            EXPECT_EQ(streamHashes(path), hashes);
        }
    }
}

// Two stamps of one file through two path texts take turns; the file stays
// whole and each path's entry leads back to the original.
TEST_F(Stamping, SameFileThroughTwoPathsTakesTurns)
{
    auto path = makeClip(dir / "same.mp4", ClipSpec().withSeconds(0.3));
    std::filesystem::create_symlink(path, dir / "link.mp4");
    const std::string original = readAll(path);
    // The two stamps start without any set order, so the checks below accept either frame number
    // but insist on a whole file.
    std::thread a([&] { TW::stamp(path, Timecode{100, {25, 1}, false}); });
    std::thread b([&] { TW::stamp(dir / "link.mp4", Timecode{200, {25, 1}, false}); });
    a.join();
    b.join();
    MovieInfo info = MovieInfo::read(path);
    ASSERT_TRUE(info.existingTC);
    EXPECT_TRUE(info.existingTC->frames == 100 || info.existingTC->frames == 200);
    EXPECT_EQ(TW::readStartFrame(path), info.existingTC->frames);
    // Whichever came second took the update path: the file grew once only.
    EXPECT_EQ(info.fileSize, static_cast<int64_t>(original.size()) + 12 + info.moovBox.size);
    // One file, one entry (under the path of the first stamp), holding the
    // bytes from before either stamp: the second never took the stamped file
    // for an original.
    TW::Journal journal = TW::loadJournal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal.begin()->second.originalSize, static_cast<int64_t>(original.size()));
    // Undoes through the link whichever path the entry was recorded under, so the lookup has to
    // recognise the file and not just the text of its path.
    TW::restore(dir / "link.mp4");
    EXPECT_TRUE(readAll(path) == original);
    EXPECT_TRUE(TW::loadJournal().empty());
}

// The journal keeps absolute, lexically normal paths, whatever text the
// caller passed; the file is found again through any of them.
TEST_F(Stamping, JournalPathsAreAbsoluteAndNormal)
{
    std::filesystem::create_directories(dir / "CamA");
    auto path = makeClip(dir / "CamA" / "A001.mp4", ClipSpec().withSeconds(0.3));
    const std::string original = readAll(path);
    // The working directory belongs to the whole process, so it is saved here and put back before
    // the journal is looked at.
    const auto savedFolder = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    TW::stamp("CamA/./A001.mp4", Timecode{100, {25, 1}, false});
    // Names the same clip by a detour through "..". Both texts come down to CamA/A001.mp4 in the
    // test folder, so this stamp must not add a second entry.
    TW::stamp(dir / "CamA" / ".." / "CamA" / "A001.mp4", Timecode{200, {25, 1}, false});
    std::filesystem::current_path(savedFolder);
    TW::Journal journal = TW::loadJournal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal.begin()->first, path.string());
    EXPECT_EQ(journal.begin()->second.path, path.string());
    EXPECT_TRUE(TW::findEntry(journal, dir / "CamA" / "." / "A001.mp4"));
    // One restore takes back both stamps, because the single entry still holds the bytes from
    // before the first.
    TW::restore(path);
    EXPECT_TRUE(readAll(path) == original);
}

// Reading back answers with an empty value and not an exception, whether the track, the file or
// the whole movie structure is absent.
TEST_F(Stamping, ReadBackWithoutATimecodeTrackIsAbsent)
{
    auto path = makeClip(dir / "plain.mp4", ClipSpec());
    EXPECT_EQ(TW::readStartFrame(path), std::nullopt);
    EXPECT_EQ(TW::readStartFrame(dir / "missing.mp4"), std::nullopt);
    writeAll(dir / "junk.mov", "junk");
    EXPECT_EQ(TW::readStartFrame(dir / "junk.mov"), std::nullopt);
    // A name that looks like a protocol is still a plain file, also relative.
    auto odd = makeClip(dir / "http:clip.mov", ClipSpec().withSeconds(0.2).withTimecode("00:00:04:00"));
    // Four seconds at 25 fps are 100 frames.
    EXPECT_EQ(TW::readStartFrame(odd), 100);
    auto cwd = std::filesystem::current_path();
    // With the folder as working directory the path text itself begins with "http:", the form most
    // easily taken for a protocol.
    std::filesystem::current_path(dir.path());
    EXPECT_EQ(TW::readStartFrame("http:clip.mov"), 100);
    std::filesystem::current_path(cwd);
}

// A last box that says "to the end of the file" gets its real size, so the
// appended movie box stays visible; restore puts the 0 back.
TEST_F(Stamping, OpenEndedLastBoxIsClosedFirst)
{
    for (bool longForm : {false, true}) {
        SCOPED_TRACE(longForm);
        auto path = makeClip(dir / (longForm ? "l.mov" : "s.mov"), ClipSpec());
        MovieInfo info = MovieInfo::read(path);
        // The rewrite below takes everything from the movie box to the end of the file as that
        // box, which holds only if it is the last one.
        ASSERT_EQ(info.top.back().type, "moov");
        // Rewrite the movie box as the last box with an open size.
        std::string bytes = readAll(path);
        std::string moov = bytes.substr(static_cast<size_t>(info.moovBox.offset));
        std::string body = moov.substr(8);
        // A size of 0 means up to the end of the file. The long form says 1 and puts the 0 in a
        // 64-bit field behind the type, making a 16-byte header. The lengths are explicit because
        // of the zero bytes.
        std::string head = longForm ? std::string("\0\0\0\1moov\0\0\0\0\0\0\0\0", 16) : std::string("\0\0\0\0moov", 8);
        // The media lies before the movie box, so the chunk offsets stay right even when the long
        // header makes the box 8 bytes longer.
        writeAll(path, bytes.substr(0, static_cast<size_t>(info.moovBox.offset)) + head + body);
        std::string original = readAll(path);

        EXPECT_EQ(TW::stamp(path, Timecode{90000, {25, 1}, false}), "added timecode track");
        EXPECT_EQ(ffprobeTimecode(path), "01:00:00:00");
        MovieInfo after = MovieInfo::read(path);
        // The file now ends with the retired movie box, the sample's mdat and the new movie box,
        // so the old one is third from the end.
        EXPECT_EQ(after.top[after.top.size() - 3].type, "free");
        EXPECT_EQ(after.moovBox.offset, static_cast<int64_t>(original.size()) + 12);

        TW::restore(path);
        // Equality covers the open size as well as the old type; a size left closed would differ
        // here.
        EXPECT_TRUE(readAll(path) == original);
    }
}

// Beyond 4 GiB the new track's sample needs a 64-bit chunk offset.
TEST_F(Stamping, LargeSparseFileGetsA64BitChunkOffset)
{
    auto path = makeClip(dir / "big.mov", ClipSpec().withFaststart().withAudio(""));
    uint64_t small = std::filesystem::file_size(path);
    // Just over 4 GiB, so the sample appended behind the filler cannot be reached with a 32-bit
    // offset.
    uint64_t filler = (uint64_t(1) << 32) + 4096;
    {
        // The filler's header is in the long form: a size of 1, the type, then the real size in 64
        // bits, 16 bytes together.
        Bytes head = bytesOf({1});
        appendText(head, "free");
        appendUInt64BE(head, filler);
        FileHandle f(path, FileHandle::Mode::update);
        f.write(static_cast<int64_t>(small), head);
        // Lengthens the file so that it ends exactly where the filler box says it does; the stated
        // size counts the header too.
        f.truncate(static_cast<int64_t>(small + filler)); // sparse: no data blocks
    }
    // Everything but the sparse filler; hashing 4 GiB of holes would only cost time.
    Bytes before = readRange(path, 0, static_cast<size_t>(small + 16));
    Timecode tc{123456, {25, 1}, false};
    EXPECT_EQ(TW::stamp(path, tc), "added timecode track");
    MovieInfo info = MovieInfo::read(path);
    auto stbl = MP4Box::path(info.tmcd, {"mdia", "minf", "stbl"});
    ASSERT_TRUE(MP4Box::child(*stbl, "co64"));
    EXPECT_FALSE(MP4Box::child(*stbl, "stco"));
    EXPECT_EQ(info.tmcdSampleOffset, static_cast<int64_t>(small + filler + 8));
    EXPECT_EQ(info.existingTC, tc);
    EXPECT_EQ(TW::readStartFrame(path), tc.frames);
    EXPECT_EQ(ffprobeTimecode(path), tc.description());
    TW::restore(path);
    EXPECT_EQ(std::filesystem::file_size(path), small + filler);
    EXPECT_EQ(readRange(path, 0, static_cast<size_t>(small + 16)), before);
}

// What a stamp or restore answered, or a failure of the test when it waits
// (a FIFO blocks a plain open until a writer comes; one is then let in).
std::string answerWithin10s(const std::function<void()>& operation, const std::filesystem::path& path)
{
    // Runs on a thread of its own so that the wait can be given up on. Capturing by reference is
    // sound because the result is fetched before this function returns.
    auto done = std::async(std::launch::async, [&]() -> std::string {
        try {
            operation();
        } catch (const std::exception& e) {
            // An exception becomes the answer text, so a caller compares refusals and successes in
            // the same way.
            return e.what();
        }
        return "(done)";
    });
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
        ADD_FAILURE() << path.filename() << " was waited on";
        // Opening the write end releases a reader stuck in its open, and closing it again gives
        // that reader an end of file. Without this, fetching the result below could block for
        // ever.
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    return done.get();
}

// A FIFO, a device or a folder given as a camera file (or put where a
// stamped clip was) is refused at once: no stamp or restore waits on it,
// reads from it or leaves it open, and the journal stays as it was.
TEST_F(Stamping, WhatIsNotARegularFileIsRefusedUntouched)
{
    const Timecode tc{90000, {25, 1}, false};
    auto stampIt = [&](const std::filesystem::path& p) { return answerWithin10s([&] { TW::stamp(p, tc); }, p); };
    auto restoreIt = [&](const std::filesystem::path& p) { return answerWithin10s([&] { TW::restore(p); }, p); };
    // Nobody holds the FIFO open any more: a writer that will not wait finds no reader.
    auto leftClosed = [](const std::filesystem::path& p) {
        // A non-blocking open for writing fails with ENXIO when a FIFO has no reader, so success
        // here means that some descriptor was left open.
        const int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK);
        // Saved at once, because a later call such as close may overwrite errno.
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        return fd < 0 && error == ENXIO;
    };

    // A FIFO nobody writes to: a blocking open would wait for ever.
    const auto fifo = dir / "fifo.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(stampIt(fifo), "fifo.mp4 is not a regular file");
    EXPECT_TRUE(leftClosed(fifo));
    // A restore looks for an entry, finds none for this path and says so; it must not open the
    // FIFO on the way.
    EXPECT_EQ(restoreIt(fifo), "No undo record for this file");
    EXPECT_TRUE(leftClosed(fifo));
    // There is still no journal file at all, so the refused stamp did not even create an empty
    // one.
    EXPECT_EQ(journalText(), "(none)");

    // A FIFO with bytes waiting in it: they are still there afterwards.
    const auto full = dir / "full.mov";
    ASSERT_EQ(::mkfifo(full.c_str(), 0600), 0);
    // Opening for both reading and writing does not wait for a partner, and the held descriptor
    // keeps the bytes in the FIFO alive during the stamp.
    const int held = ::open(full.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(held, 0);
    // The bytes form a complete empty movie box header, so a stamp that did read them would find
    // something that looks like a movie.
    ASSERT_EQ(::write(held, "\0\0\0\x08moov", 8), 8);
    EXPECT_EQ(stampIt(full), "full.mov is not a regular file");
    char waiting[16] = {};
    // The FIFO still gives up all 8 bytes, so the stamp consumed none of them.
    EXPECT_EQ(::read(held, waiting, sizeof waiting), 8);
    EXPECT_EQ(std::string(waiting + 4, 4), "moov");
    ::close(held);

    // Stamped clips replaced by a FIFO, a device and a folder: the entries
    // stay for the real files, and nothing is written into what stands there.
    const auto gone = makeClip(dir / "gone.mp4", ClipSpec().withSeconds(0.3));
    const auto dev = makeClip(dir / "dev.mov", ClipSpec().withSeconds(0.3));
    const auto folder = makeClip(dir / "folder.mp4", ClipSpec().withSeconds(0.3));
    for (const auto& p : {gone, dev, folder})
        TW::stamp(p, tc);
    // Taken after the three stamps and before the clips are replaced, so it holds an entry for
    // each path that is refused below.
    const std::string journal = journalText();
    for (const auto& p : {gone, dev, folder})
        std::filesystem::remove(p);
    ASSERT_EQ(::mkfifo(gone.c_str(), 0600), 0);
    // The device is reached through a link, so the check has to look at what the link leads to.
    // Reading it would yield zeros without end.
    std::filesystem::create_symlink("/dev/zero", dev);
    std::filesystem::create_directory(folder);
    for (const auto& p : {gone, dev, folder}) {
        SCOPED_TRACE(p.filename());
        const std::string refusal = p.filename().string() + " is not a regular file";
        // These paths do have entries, so the refusal is about the kind of file and not about a
        // missing undo record.
        EXPECT_EQ(restoreIt(p), refusal);
        EXPECT_EQ(stampIt(p), refusal);
    }
    EXPECT_TRUE(leftClosed(gone));
    struct stat st {};
    // The FIFO must still be standing there: a restore that put a regular file in its place would
    // pass the message check but not this one.
    ASSERT_EQ(::stat(gone.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    EXPECT_EQ(journalText(), journal);
}

} // namespace
