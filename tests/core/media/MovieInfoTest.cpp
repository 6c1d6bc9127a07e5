#include <cmath>
#include <system_error>

#include <gtest/gtest.h>

#include "core/StampError.h"
#include "core/media/MovieInfo.h"
#include "core/text/Format.h"
#include "support/HostileMedia.h"
#include "support/MovieFixtures.h"
#include "support/Process.h"
#include "support/TempDir.h"

using kn::Bytes;
using kn::FrameRate;
using kn::MovieInfo;
using kn::MP4Box;
using kn::Timecode;
using namespace kn::test;

namespace {

std::string errorOf(const std::filesystem::path& path)
{
    try {
        MovieInfo::read(path);
    } catch (const kn::StampError& e) {
        return e.what();
    }
    return "(no error)";
}

// ffmpeg-made files, checked against what ffprobe says and against their bytes.
TEST(MovieInfo, ReadsFfmpegFiles)
{
    TempDir dir;
    struct Case {
        const char* name;
        ClipSpec spec;
        bool quickTime;
        FrameRate rate;
        const char* timecode; // "" when the file has no timecode track
        std::optional<double> editTime;
    } cases[] = {
        {"tc25.mov", ClipSpec().withTimecode("01:00:00:00").withAudio("pcm"), true, {25, 1}, "01:00:00:00", 0.0},
        {"tc2997df.mp4", ClipSpec().withRate("30000/1001").withTimecode("01:00:00;00"), false, {30000, 1001},
         "01:00:00;00", 1024.0 / 48000},
        {"tc24.mov", ClipSpec().withRate("24").withTimecode("10:11:12:13").withFaststart(), true, {24, 1},
         "10:11:12:13", 1024.0 / 48000},
        {"plain.mp4", ClipSpec().withRate("50").withFaststart(), false, {50, 1}, "", 1024.0 / 48000},
        {"noedit.mp4", ClipSpec().withoutEditList(), false, {25, 1}, "", 0.0},
        // ffmpeg writes an empty edit, then one from media time 0.
        {"emptyedit.mp4", ClipSpec().withAudioDelay(0.5), false, {25, 1}, "", 0.0},
        {"silent.mov", ClipSpec().withRate("30000/1001").withAudio(""), true, {30000, 1001}, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = makeClip(dir / c.name, c.spec);
        MovieInfo info = MovieInfo::read(path);

        EXPECT_EQ(info.fileSize, static_cast<int64_t>(std::filesystem::file_size(path)));
        EXPECT_EQ(info.isQuickTime, c.quickTime);
        EXPECT_FALSE(info.fragmented);
        ASSERT_TRUE(info.video);
        EXPECT_EQ(info.frameRate, c.rate);
        EXPECT_EQ(info.videoSize, (std::pair<int, int>(160, 120)));
        ASSERT_TRUE(info.audioEditMediaTime.has_value() == c.editTime.has_value());
        if (c.editTime) {
            EXPECT_NEAR(*info.audioEditMediaTime, *c.editTime, 1e-12);
        }

        // Movie duration agrees with ffprobe's.
        std::string durationText =
            runOrFail({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path.string()});
        double probed = kn::text::parseDouble(durationText.substr(0, durationText.find('\n'))).value_or(-1);
        ASSERT_GT(info.movieTimescale, 0);
        EXPECT_NEAR(static_cast<double>(info.movieDuration) / static_cast<double>(info.movieTimescale), probed, 0.05);

        // The top-level list covers the file exactly, and the movie box is the last "moov".
        int64_t end = 0;
        for (const auto& top : info.top) {
            EXPECT_EQ(top.offset, end);
            end += top.size;
        }
        EXPECT_EQ(end, info.fileSize);
        EXPECT_EQ(info.moovBox.type, "moov");
        bool moovFirst = info.moovBox.offset < std::find_if(info.top.begin(), info.top.end(), [](const auto& b) {
                                                    return b.type == "mdat";
                                                })->offset;
        EXPECT_EQ(moovFirst, c.spec.faststart);

        // An unchanged movie box writes back to its exact bytes.
        EXPECT_EQ(MP4Box::serialized(*info.moov), readRange(path, info.moovBox.offset, info.moovBox.size));

        if (*c.timecode) {
            ASSERT_TRUE(info.tmcd);
            ASSERT_TRUE(info.existingTC);
            EXPECT_EQ(info.existingTC->description(), c.timecode);
            EXPECT_EQ(info.existingTC->rate, c.rate);
            EXPECT_EQ(ffprobeTimecode(path), c.timecode);
            EXPECT_EQ(info.tmcdSampleCount, 1);
            ASSERT_TRUE(info.tmcdSampleOffset);
            auto expected = Timecode::parse(c.timecode, c.rate, info.existingTC->dropFrame);
            ASSERT_TRUE(expected);
            EXPECT_EQ(kn::readUInt32BE(readRange(path, *info.tmcdSampleOffset, 4), 0), expected->frames);
        } else {
            EXPECT_FALSE(info.tmcd);
            EXPECT_FALSE(info.existingTC);
            EXPECT_FALSE(info.tmcdSampleOffset);
        }
    }
}

TEST(MovieInfo, FragmentedFileIsFlagged)
{
    TempDir dir;
    auto path = makeClip(dir / "frag.mp4", ClipSpec().withFragments());
    MovieInfo info = MovieInfo::read(path);
    EXPECT_TRUE(info.fragmented);
    EXPECT_TRUE(MP4Box::child(*info.moov, "mvex"));
}

// A small valid movie box with one video track, for crafted files.
MP4Box::Ptr movie(std::vector<MP4Box::Ptr> tracks)
{
    std::vector<MP4Box::Ptr> children{box("mvhd", mvhdPayload(600, 1200, 3))};
    children.insert(children.end(), tracks.begin(), tracks.end());
    return container("moov", children);
}

MP4Box::Ptr videoTrack(std::vector<std::pair<uint32_t, uint32_t>> stts = {{10, 1}}, uint32_t timescale = 25)
{
    return track("vide", 1, timescale, {box("stts", sttsPayload(stts))});
}

TEST(MovieInfo, TopLevelSizes)
{
    TempDir dir;
    auto ftyp = box("ftyp", ftypPayload("isom"));
    Bytes moov = MP4Box::serialized(*movie({videoTrack()}));

    // A last box with size 0 spans the rest of the file; so does a 64-bit size of 0.
    for (bool longForm : {false, true}) {
        Bytes file = MP4Box::serialized(*ftyp);
        file.insert(file.end(), moov.begin(), moov.end());
        Bytes tail = longForm ? Bytes{0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3}
                              : Bytes{0, 0, 0, 0, 'm', 'd', 'a', 't', 1, 2, 3};
        file.insert(file.end(), tail.begin(), tail.end());
        writeAll(dir / "a.mp4", std::string(file.begin(), file.end()));
        MovieInfo info = MovieInfo::read(dir / "a.mp4");
        ASSERT_EQ(info.top.size(), 3u);
        EXPECT_EQ(info.top[2].size, static_cast<int64_t>(tail.size()));
        EXPECT_EQ(info.top[2].headerSize, longForm ? 16 : 8);
    }

    // Damaged sizes name the box's offset.
    int64_t at = static_cast<int64_t>(MP4Box::serialized(*ftyp).size() + moov.size());
    const Bytes damaged[] = {
        Bytes{0, 0, 0, 2, 'f', 'r', 'e', 'e'},
        Bytes{0, 0, 0, 7, 'f', 'r', 'e', 'e'},
        Bytes{0, 0, 0, 1, 'f', 'r', 'e', 'e', 0, 0, 0, 0, 0, 0, 0, 1},
        Bytes{0, 0, 0, 1, 'f', 'r', 'e', 'e', 0, 0, 0, 0, 0, 0, 0, 15},
        Bytes{0, 0, 0, 1, 'f', 'r', 'e', 'e', 0x80, 0, 0, 0, 0, 0, 0, 0},
        Bytes{0, 0, 0, 1, 'f', 'r', 'e', 'e', 0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
    };
    for (const auto& d : damaged) {
        Bytes file = MP4Box::serialized(*ftyp);
        file.insert(file.end(), moov.begin(), moov.end());
        file.insert(file.end(), d.begin(), d.end());
        writeAll(dir / "b.mp4", std::string(file.begin(), file.end()));
        EXPECT_EQ(errorOf(dir / "b.mp4"), "Damaged MP4 structure at byte " + std::to_string(at));
    }
}

TEST(MovieInfo, MovieBoxRefusals)
{
    TempDir dir;
    const std::string noMoov = "No movie header (moov) found \u2014 not a finished MP4/MOV";
    writeAll(dir / "short.mp4", "1234567");
    EXPECT_EQ(errorOf(dir / "short.mp4"), noMoov);
    writeBoxes(dir / "nomoov.mp4", {box("ftyp", ftypPayload("isom")), box("mdat", Bytes(100, 0))});
    EXPECT_EQ(errorOf(dir / "nomoov.mp4"), noMoov);

    // A movie box that runs past the end of the file.
    Bytes moov = MP4Box::serialized(*movie({videoTrack()}));
    moov.resize(moov.size() - 10);
    writeAll(dir / "cut.mp4", std::string(moov.begin(), moov.end()));
    EXPECT_EQ(errorOf(dir / "cut.mp4"), "Could not read movie header");

    // Declared larger than the limit: refused before anything is read.
    Bytes huge = bytesOf({536870912, 0x6d6f6f76});
    writeAll(dir / "huge.mp4", std::string(huge.begin(), huge.end()));
    EXPECT_EQ(errorOf(dir / "huge.mp4"), "Movie header is unusually large");

    EXPECT_THROW(MovieInfo::read(dir / "missing.mp4"), std::system_error);
}

TEST(MovieInfo, LaterMovieBoxWins)
{
    TempDir dir;
    auto first = movie({videoTrack({{10, 1}}, 25)});
    auto second = movie({videoTrack({{10, 1}}, 50)});
    writeBoxes(dir / "two.mp4", {first, box("mdat", Bytes(16, 0)), second});
    MovieInfo info = MovieInfo::read(dir / "two.mp4");
    EXPECT_EQ(info.moovBox.offset, static_cast<int64_t>(MP4Box::serializedSize(*first) + 24));
    EXPECT_EQ(info.frameRate, (FrameRate{50, 1}));
}

TEST(MovieInfo, QuickTimeDecision)
{
    TempDir dir;
    struct Case {
        const char* name;
        const char* brand; // "" writes no ftyp
        bool quickTime;
    } cases[] = {
        {"a.mp4", "qt  ", true},  {"b.MOV", "", true},    {"c.mp4", "isom", false}, {"d.mp4", "", false},
        {"e.BRAW", "", true},      {"f.crm", "isom", true}, {"g.m4v", "M4V ", false},
    };
    for (const auto& c : cases) {
        std::vector<MP4Box::Ptr> boxes;
        if (*c.brand)
            boxes.push_back(box("ftyp", ftypPayload(c.brand)));
        boxes.push_back(movie({videoTrack()}));
        writeBoxes(dir / c.name, boxes);
        EXPECT_EQ(MovieInfo::read(dir / c.name).isQuickTime, c.quickTime) << c.name;
    }
}

TEST(MovieInfo, SoundEditTable)
{
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<int64_t> edits; // empty: no edit list at all
        bool version1;
        double expected;
    } cases[] = {
        {"only empty edits", {-1, -1}, false, 0.0},
        {"empty then 1024", {-1, 1024}, false, 1024.0 / 48000},
        {"64-bit entries", {-1, 2048}, true, 2048.0 / 48000},
        {"no edit list", {}, false, 0.0},
        {"17th entry unseen", {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 4800}, false, 0.0},
        {"16th entry seen", {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 4800}, false, 0.1},
    };
    for (const auto& c : cases) {
        std::vector<MP4Box::Ptr> extra;
        if (!c.edits.empty())
            extra.push_back(container("edts", {box("elst", elstPayload(c.edits, c.version1))}));
        auto sound = track("soun", 2, 48000, {}, extra);
        writeBoxes(dir / "s.mp4", {movie({videoTrack(), sound})});
        MovieInfo info = MovieInfo::read(dir / "s.mp4");
        ASSERT_TRUE(info.audioEditMediaTime) << c.name;
        EXPECT_NEAR(*info.audioEditMediaTime, c.expected, 1e-12) << c.name;
    }
}

TEST(MovieInfo, VideoRateFromTheCommonestDelta)
{
    TempDir dir;
    struct Case {
        std::vector<std::pair<uint32_t, uint32_t>> stts;
        uint32_t timescale;
        std::optional<FrameRate> expected;
    } cases[] = {
        {{{1, 1000}, {299, 1001}}, 30000, FrameRate::normalized(30000, 1001)},
        {{{5, 1000}, {5, 1001}}, 24000, FrameRate{24, 1}},   // the first of equal counts wins
        {{{0, 1001}}, 30000, std::nullopt},                   // count 0 is never taken
        {{{10, 1}}, 0, std::nullopt},                         // no time scale
        {{{10, 7}}, 100, FrameRate{100, 7}},                  // not a standard rate: kept as it is
    };
    for (const auto& c : cases) {
        writeBoxes(dir / "v.mp4", {movie({videoTrack(c.stts, c.timescale)})});
        EXPECT_EQ(MovieInfo::read(dir / "v.mp4").frameRate, c.expected);
    }
}

TEST(MovieInfo, TimecodeTrackFacts)
{
    TempDir dir;
    // The media data comes first, so the sample lies at offset 8 whatever the movie box holds.
    auto build = [&](std::vector<MP4Box::Ptr> stbl) {
        auto tc = track("tmcd", 2, 30000, stbl);
        writeBoxes(dir / "t.mov", {box("mdat", bytesOf({107892})), movie({videoTrack(), tc})});
        return MovieInfo::read(dir / "t.mov");
    };
    auto stsd = box("stsd", tmcdStsdPayload(3, 30000, 1001, 30));

    MovieInfo info = build({stsd, box("stsz", stszPayload(4, 1)), box("stco", stcoPayload({8}))});
    ASSERT_TRUE(info.existingTC);
    EXPECT_EQ(info.existingTC->description(), "01:00:00;00");
    EXPECT_EQ(info.existingTC->rate, (FrameRate{30000, 1001}));
    EXPECT_EQ(info.tmcdSampleOffset, 8);
    EXPECT_EQ(info.tmcdSampleCount, 1);

    // co64 wins over stco; an empty stco is no offset.
    info = build({stsd, box("stsz", stszPayload(4, 2)), box("stco", stcoPayload({1})), box("co64", co64Payload({8}))});
    EXPECT_EQ(info.tmcdSampleOffset, 8);
    EXPECT_EQ(info.tmcdSampleCount, 2);
    EXPECT_TRUE(info.existingTC);
    info = build({stsd, box("stco", stcoPayload({}))});
    EXPECT_TRUE(info.tmcd);
    EXPECT_FALSE(info.tmcdSampleOffset);

    // Another first format, or an offset beyond the signed range: the track is
    // known, its timecode is not.
    info = build({box("stsd", tmcdStsdPayload(3, 30000, 1001, 30, "text")), box("stco", stcoPayload({8}))});
    EXPECT_TRUE(info.tmcd);
    EXPECT_EQ(info.tmcdSampleOffset, 8);
    EXPECT_FALSE(info.existingTC);
    info = build({stsd, box("co64", co64Payload({1ull << 63}))});
    EXPECT_TRUE(info.tmcd);
    EXPECT_FALSE(info.tmcdSampleOffset);
    EXPECT_FALSE(info.existingTC);

    // A sample offset at the very end of the file.
    auto tc = track("tmcd", 2, 30000, {stsd, box("stco", stcoPayload({0}))});
    auto moov = movie({videoTrack(), tc});
    auto stco = MP4Box::path(tc, {"mdia", "minf", "stbl", "stco"});
    stco->payload = stcoPayload({static_cast<uint32_t>(MP4Box::serializedSize(*moov))});
    writeBoxes(dir / "end.mov", {moov});
    info = MovieInfo::read(dir / "end.mov");
    EXPECT_EQ(info.tmcdSampleOffset, info.fileSize);
    EXPECT_TRUE(info.tmcd);
    EXPECT_FALSE(info.existingTC);
}

TEST(MovieInfo, DamagedInnerBoxesKeepTheirAbsentValues)
{
    TempDir dir;
    // mvhd version 1 with a duration beyond the signed range; a video track
    // whose tkhd is too short; a track without hdlr.
    auto mvhd = box("mvhd", mvhdPayload(1000, 1ull << 63, 2, true));
    auto vide = container("trak", {box("tkhd", Bytes{0, 0, 0, 3}),
                                   container("mdia", {box("hdlr", hdlrPayload("vide"))})});
    auto bare = container("trak", {box("tkhd", tkhdPayload(5, 1, 1))});
    writeBoxes(dir / "d.mp4", {container("moov", {mvhd, bare, vide})});
    MovieInfo info = MovieInfo::read(dir / "d.mp4");
    EXPECT_EQ(info.movieTimescale, 1000);
    EXPECT_EQ(info.movieDuration, 0);
    ASSERT_TRUE(info.video);
    EXPECT_EQ(MP4Box::child(*info.video, "tkhd")->payload.size(), 4u);
    EXPECT_FALSE(info.frameRate);
    EXPECT_EQ(info.videoSize, (std::pair<int, int>(0, 0)));
    EXPECT_FALSE(info.audioEditMediaTime);
}

// Crafted files of tiny boxes: the box tree would cost twenty times the file's
// size in memory, so past a bound the file is refused with a clear error.
TEST(MovieInfo, TooManyBoxesAreRefused)
{
    TempDir dir;
    // The movie box holds mvhd and a picture track of 8 boxes: 10 with "moov".
    writeAll(dir / "most.mp4", manyBoxMovie(MP4Box::maxMovieBoxes - 10));
    MovieInfo most = MovieInfo::read(dir / "most.mp4");
    EXPECT_EQ(most.moov->children->size(), MP4Box::maxMovieBoxes - 8);
    EXPECT_EQ(most.frameRate, (FrameRate{25, 1}));
    writeAll(dir / "more.mp4", manyBoxMovie(MP4Box::maxMovieBoxes - 9));
    EXPECT_EQ(errorOf(dir / "more.mp4"), "Movie header holds too many boxes");
    writeAll(dir / "many.mp4", manyBoxMovie(1000000));
    EXPECT_EQ(errorOf(dir / "many.mp4"), "Movie header holds too many boxes");

    // At the top level every box is kept (the writer relies on the last one),
    // so a list cut short is no answer either.
    writeAll(dir / "top.mp4", manyTopLevelBoxes(300000));
    MovieInfo top = MovieInfo::read(dir / "top.mp4");
    EXPECT_EQ(top.top.size(), 300003u);
    EXPECT_EQ(top.moovBox.type, "moov");
    EXPECT_TRUE(top.audioEditMediaTime);
    writeAll(dir / "toomany.mp4", manyTopLevelBoxes(1000000));
    EXPECT_EQ(errorOf(dir / "toomany.mp4"), "The file holds too many top-level boxes");
}

// The top-level walk reads headers through a window: boxes of every size,
// 64-bit headers and a last box cut short land on all sides of its edges.
TEST(MovieInfo, TopLevelWalkAcrossReadWindows)
{
    TempDir dir;
    Bytes file = MP4Box::serialized(*box("ftyp", ftypPayload("isom")));
    std::vector<std::pair<int64_t, int64_t>> expected{{0, static_cast<int64_t>(file.size())}};
    uint32_t seed = 7;
    for (int i = 0; i < 3000; ++i) {
        seed = seed * 1103515245u + 12345u;
        const size_t body = (seed >> 16) % 41;
        const bool longForm = (seed >> 8) % 5 == 0;
        const int64_t at = static_cast<int64_t>(file.size());
        Bytes one;
        if (longForm) {
            kn::appendUInt32BE(one, 1);
            kn::appendText(one, "skip");
            kn::appendUInt64BE(one, 16 + body);
        } else {
            kn::appendUInt32BE(one, static_cast<uint32_t>(8 + body));
            kn::appendText(one, "free");
        }
        one.resize(one.size() + body, static_cast<uint8_t>(i));
        file.insert(file.end(), one.begin(), one.end());
        expected.emplace_back(at, static_cast<int64_t>(one.size()));
    }
    Bytes moov = MP4Box::serialized(*movie({videoTrack()}));
    expected.emplace_back(static_cast<int64_t>(file.size()), static_cast<int64_t>(moov.size()));
    file.insert(file.end(), moov.begin(), moov.end());
    // A last box that claims more than the file holds is listed as declared.
    expected.emplace_back(static_cast<int64_t>(file.size()), 1000);
    Bytes last = bytesOf({1000, 0x6d646174, 1, 2});
    file.insert(file.end(), last.begin(), last.end());
    writeAll(dir / "w.mp4", std::string(file.begin(), file.end()));

    MovieInfo info = MovieInfo::read(dir / "w.mp4");
    ASSERT_EQ(info.top.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(info.top[i].offset, expected[i].first) << i;
        ASSERT_EQ(info.top[i].size, expected[i].second) << i;
    }
    EXPECT_EQ(info.moovBox.offset, expected[expected.size() - 2].first);
    EXPECT_EQ(info.frameRate, (FrameRate{25, 1}));
}

} // namespace
