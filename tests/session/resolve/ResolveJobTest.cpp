/*
 * Checks how makeJob turns a SessionResult, an output path and a camera list into the JSON job for
 * the Resolve script. The helpers plain, piece and clip build small inputs; goldenResult and
 * goldenCameras join them into one large shoot, whose whole job the first test compares. The later
 * tests take one rule at a time: which files go under unsynced, how pieces are marked and rounded,
 * how tracks are numbered and bins named. The last test covers jobText, which writes the job as
 * text.
 */
#include <gtest/gtest.h>

#include "core/StampError.h"
#include "core/Uuid.h"
#include "session/resolve/ResolveJob.h"

namespace kn {
namespace {

using ResolveBridge::cameraBinName;
using ResolveBridge::makeJob;

// Makes an item that is no piece, because cutOut stays unset. recordFrame drops the fraction, so
// 90000.25 becomes 90000 there, while the job's start has to keep 90000.25 and so must come from
// trueStart.
PlacedAudio plain(const char* track, const char* url, double trueStart, const char* bin = "Master Audio")
{
    PlacedAudio a;
    a.trackName = track;
    a.url = url;
    a.trueStart = trueStart;
    a.recordFrame = static_cast<int64_t>(trueStart);
    a.bin = bin;
    return a;
}

// Turns a plain item into a piece of a cut file. cutOut makes it a piece and comes out as end in
// the job; content lies 100 frames before the start, so a piece at 90010.5 gives 89910.5.
PlacedAudio piece(const char* track, const char* url, int number, double trueStart, double cutOut)
{
    PlacedAudio a = plain(track, url, trueStart);
    a.piece = number;
    a.content = trueStart - 100;
    a.cutOut = cutOut;
    a.mediaStart = 86400;
    return a;
}

PlacedClip clip(const char* url, int camera, std::optional<int64_t> recordFrame)
{
    PlacedClip c;
    c.url = url;
    c.camera = camera;
    c.recordFrame = recordFrame;
    c.duration = 250;
    return c;
}

// The names cover both ways a bin is named: A lacks its folder's name and becomes A (CARD_01),
// while B (CARD_02) already contains it and stays as it is. A clip's camera number is an index
// into this list.
std::vector<SessionCamera> goldenCameras()
{
    SessionCamera a;
    a.name = "A";
    a.folder = "/shoot/CARD_01";
    SessionCamera b;
    b.name = "B (CARD_02)";
    b.folder = "/shoot/CARD_02";
    return {a, b};
}

// One shoot with everything the job must carry: a plain master item, a file
// cut into three pieces (one without srcIn, one with a speed), a track name in
// two Unicode spellings, camera sound, a lone piece at the end, two video
// tracks (one empty), and unplaced clips and audio.
SessionResult goldenResult()
{
    SessionResult r;
    r.name = "Day 1";
    r.rate = {25, 1};
    r.audio.push_back(plain("Mix", "/shoot/Sound/T001.WAV", 90000.25));
    PlacedAudio p0 = piece("Boom", "/shoot/Sound/T002.WAV", 0, 90010.5, 91000.5);
    PlacedAudio p1 = piece("Boom", "/shoot/Sound/T002.WAV", 1, 91000.5, 92000.75);
    p1.srcIn = 1.234; // 30.85 frames: 31 frames, 1.24 s
    p1.speed = 100.02;
    PlacedAudio p2 = piece("Boom", "/shoot/Sound/T002.WAV", 2, 92000.75, 93000);
    // 80.5 s at 25 fps is 2012.5 frames; the half rounds up to 2013, which is 80.52 s in the job.
    p2.srcIn = 80.5;
    r.audio.push_back(p0);
    r.audio.push_back(p1);
    r.audio.push_back(p2);
    r.audio.push_back(plain("Caf\u00e9", "/shoot/Sound/T003.WAV", 90500));   // composed é
    r.audio.push_back(plain("Cafe\u0301", "/shoot/Sound/T004.WAV", 90600)); // e + combining acute
    PlacedAudio cameraSound = plain("A Cam", "/shoot/CARD_01/A001.MOV", 90020, "");
    // Index 0 points at camera A, so the job puts this sound in the bin A (CARD_01).
    cameraSound.camera = 0;
    r.audio.push_back(cameraSound);
    r.audio.push_back(piece("Mix", "/shoot/Sound/T005.WAV", 0, 95000, 96000));

    const PlacedClip a1 = clip("/shoot/CARD_01/A001.MOV", 0, 90020);
    const PlacedClip a2 = clip("/shoot/CARD_01/A002.MOV", 0, std::nullopt);
    const PlacedClip a3 = clip("/shoot/CARD_01/A003.MOV", 0, 91000);
    const PlacedClip b1 = clip("/shoot/CARD_02/B001.MP4", 1, std::nullopt);
    r.clips = {a1, a2, a3, b1};
    r.videoTracks = {{"A", {a1, a2, a3}}, {"B", {}}};
    r.unplacedAudio = {{"/shoot/Sound/WILD1.WAV", "no match"}, {"/shoot/Sound/WILD2.WAV", "no match"}};
    return r;
}

// Compares the whole job, so a key that is added, lost or renamed fails here as well as a wrong
// value.
TEST(ResolveJob, CarriesTheGoldenSessionResult)
{
    Json job = makeJob(goldenResult(), "/shoot/Out/Day 1.otio", goldenCameras());

    ASSERT_TRUE(job.contains("id"));
    const std::string id = job.at("id").get<std::string>();
    ASSERT_TRUE(Uuid::parse(id).has_value());
    EXPECT_EQ(Uuid::parse(id)->description(), id); // upper-case, hyphenated
    job.erase("id");

    const Json expected = Json::parse(R"J({
        "otio": "/shoot/Out/Day 1.otio",
        "name": "Day 1",
        "fps": 25.0,
        "audio": [
            {"track": 1, "file": "T001.WAV", "start": 90000.25, "bin": "Master Audio"},
            {"track": 2, "file": "T002.WAV", "start": 90010.5, "bin": "Master Audio",
             "content": 89910.5, "end": 91000.5, "mediaStart": 86400.0, "srcRel": 0.0},
            {"track": 2, "file": "T002.WAV", "start": 91000.5, "bin": "Master Audio",
             "content": 90900.5, "end": 92000.75, "mediaStart": 86400.0, "srcRel": 1.24, "speed": 100.02},
            {"track": 2, "file": "T002.WAV", "start": 92000.75, "bin": "Master Audio",
             "content": 91900.75, "end": 93000.0, "mediaStart": 86400.0, "srcRel": 80.52, "last": true},
            {"track": 3, "file": "T003.WAV", "start": 90500.0, "bin": "Master Audio"},
            {"track": 3, "file": "T004.WAV", "start": 90600.0, "bin": "Master Audio"},
            {"track": 4, "file": "A001.MOV", "start": 90020.0, "bin": "A (CARD_01)"},
            {"track": 1, "file": "T005.WAV", "start": 95000.0, "bin": "Master Audio",
             "content": 94900.0, "end": 96000.0, "mediaStart": 86400.0, "srcRel": 0.0, "last": true}
        ],
        "video": [
            {"track": 1, "name": "A", "bin": "A (CARD_01)",
             "clips": [{"file": "A001.MOV", "start": 90020}, {"file": "A003.MOV", "start": 91000}]},
            {"track": 2, "name": "B", "bin": "Camera", "clips": []}
        ],
        "unsynced": [
            {"path": "/shoot/CARD_01/A002.MOV", "bin": "A (CARD_01)"},
            {"path": "/shoot/CARD_02/B001.MP4", "bin": "B (CARD_02)"},
            {"path": "/shoot/Sound/WILD1.WAV", "bin": "Audio"},
            {"path": "/shoot/Sound/WILD2.WAV", "bin": "Audio"}
        ]
    })J");
    // Numbers compare by value; a whole number written as 90020 or 90020.0 is the same frame.
    EXPECT_EQ(Json::parse(job.dump()), Json::parse(expected.dump())) << job.dump(2);
    // The comparison above takes 1 and 1.0 as equal, so number types are checked apart: video
    // starts and track numbers are integers, and fps is a float even when it is the whole number
    // 25.
    EXPECT_TRUE(job.at("video").at(0).at("clips").at(0).at("start").is_number_integer());
    EXPECT_TRUE(job.at("audio").at(0).at("track").is_number_integer());
    EXPECT_TRUE(job.at("fps").is_number_float());
}

TEST(ResolveJob, GivesEveryJobANewId)
{
    const SessionResult r = goldenResult();
    EXPECT_NE(makeJob(r, "/t.otio", {}).at("id"), makeJob(r, "/t.otio", {}).at("id"));
}

// The bytes ff and fe never occur in UTF-8, which JSON text has to be. makeJob skips such a path,
// keeps the good files and reports the skipped ones through the optional pointer, clips first and
// then audio.
TEST(ResolveJob, LeavesOutUnsyncedFilesThatJsonCannotName)
{
    SessionResult r;
    r.rate = {25, 1};
    r.clips = {clip("/Cards/A/good.mov", 0, std::nullopt), clip("/Cards/A/bad\xff.mov", 0, std::nullopt)};
    r.unplacedAudio = {{"/Sound/bad\xfe.wav", "no match"}, {"/Sound/good.wav", "no match"}};
    std::vector<std::filesystem::path> leftOut;
    const Json job = makeJob(r, "/t.otio", {}, &leftOut);
    EXPECT_EQ(job.at("unsynced"), Json::parse(R"([{"path": "/Cards/A/good.mov", "bin": "Camera"},
                                                  {"path": "/Sound/good.wav", "bin": "Audio"}])"));
    EXPECT_EQ(leftOut, (std::vector<std::filesystem::path>{"/Cards/A/bad\xff.mov", "/Sound/bad\xfe.wav"}));
    EXPECT_NO_THROW(ResolveBridge::jobText(job, false)) << "the job can be written";
    EXPECT_EQ(makeJob(r, "/t.otio", {}).at("unsynced").size(), 2u) << "the same without a list to fill";
}

TEST(ResolveJob, SendsNoAudioThatCannotBeRead)
{
    // It has no sound to import; the report names it.
    SessionResult r;
    r.rate = {25, 1};
    r.unplacedAudio = {{"/Sound/WILD.WAV", "no match"}};
    r.unreadableAudio = {{"/Sound/T9.WAV", "it is not a WAV file"}};
    const Json job = makeJob(r, "/t.otio", {});
    EXPECT_EQ(job.at("unsynced"), Json::parse(R"([{"path": "/Sound/WILD.WAV", "bin": "Audio"}])"));
    EXPECT_TRUE(job.at("audio").empty());
}

// Compared without tolerance: a rounded constant such as 23.976 would fail, and so would a
// division of integers, which gives 23.
TEST(ResolveJob, FpsIsTheRateAsADivisionOfDoubles)
{
    SessionResult r;
    r.rate = {24000, 1001};
    EXPECT_EQ(makeJob(r, "/t.otio", {}).at("fps").get<double>(), 24000.0 / 1001.0);
}

// A piece is the last one unless the next item carries on the same file's count. Piece 0 followed
// by piece 1 of T.WAV is not last; followed by another piece 0 of T.WAV it is, because that begins
// a new cut.
TEST(ResolveJob, MarksTheLastPieceOfEachFileOnly)
{
    // Each case: the items after the piece under test, and whether it is "last".
    struct Case {
        const char* what;
        std::vector<PlacedAudio> after;
        bool last;
    };
    const PlacedAudio first = piece("Boom", "/s/T.WAV", 0, 1000, 2000);
    const std::vector<Case> cases = {
        {"followed by nothing", {}, true},
        {"followed by its next piece", {piece("Boom", "/s/T.WAV", 1, 2000, 3000)}, false},
        {"followed by a new first piece of the same file", {piece("Boom", "/s/T.WAV", 0, 5000, 6000)}, true},
        {"followed by another file's piece", {piece("Boom", "/s/U.WAV", 1, 2000, 3000)}, true},
        {"followed by a plain item of the same file", {plain("Boom", "/s/T.WAV", 7000)}, true},
    };
    for (const Case& c : cases) {
        SessionResult r;
        r.audio.push_back(first);
        r.audio.insert(r.audio.end(), c.after.begin(), c.after.end());
        const Json entry = makeJob(r, "/t.otio", {}).at("audio").at(0);
        // The key is left out when the piece is not last, not written as false.
        EXPECT_EQ(entry.contains("last"), c.last) << c.what;
        if (c.last) {
            EXPECT_EQ(entry.at("last"), true) << c.what;
        }
    }
}

// cutOut alone decides whether an item gets the piece keys. Without it, content, srcIn and speed
// are dropped from the job without an error.
TEST(ResolveJob, GivesAPlainItemNoPieceKeysEvenWithSpeedOrSourceSet)
{
    SessionResult r;
    PlacedAudio a = plain("Mix", "/s/T.WAV", 1000);
    a.speed = 100.01;
    a.srcIn = 2;
    a.content = 900; // without cutOut it is no piece
    r.audio = {a};
    const Json entry = makeJob(r, "/t.otio", {}).at("audio").at(0);
    EXPECT_EQ(entry, Json::parse(R"J({"track": 1, "file": "T.WAV", "start": 1000.0, "bin": "Master Audio"})J"));
}

// srcRel is srcIn rounded to a whole frame and turned back into seconds; a missing srcIn counts as
// 0. At 25 fps, 0.02 s is 0.5 frame and becomes 1, or 0.04 s, and 0.1 s is 2.5 frames and becomes
// 3, or 0.12 s. Rounding halves to even would give 0 and 0.08.
TEST(ResolveJob, RoundsSrcRelToWholeFramesWithHalvesAwayFromZero)
{
    struct Case {
        FrameRate rate;
        std::optional<double> srcIn;
        double srcRel;
    };
    for (const Case& c : {Case{{25, 1}, std::nullopt, 0.0}, Case{{25, 1}, 1.234, 1.24}, Case{{25, 1}, 0.02, 0.04},
                          Case{{25, 1}, 0.1, 0.12}, Case{{50, 1}, 0.03, 0.04}}) {
        SessionResult r;
        r.rate = c.rate;
        PlacedAudio p = piece("Mix", "/s/T.WAV", 0, 1000, 2000);
        p.srcIn = c.srcIn;
        r.audio = {p};
        EXPECT_DOUBLE_EQ(makeJob(r, "/t.otio", {}).at("audio").at(0).at("srcRel").get<double>(), c.srcRel)
            << c.srcIn.value_or(-1);
    }
}

TEST(ResolveJob, NumbersTracksByFirstAppearance)
{
    SessionResult r;
    r.audio = {plain("Mix", "/s/1.WAV", 1), plain("Boom", "/s/2.WAV", 2), plain("Mix", "/s/3.WAV", 3),
               plain("mix", "/s/4.WAV", 4)}; // letter case counts
    const Json audio = makeJob(r, "/t.otio", {}).at("audio");
    EXPECT_EQ(audio.at(0).at("track"), 1);
    EXPECT_EQ(audio.at(1).at("track"), 2);
    EXPECT_EQ(audio.at(2).at("track"), 1);
    EXPECT_EQ(audio.at(3).at("track"), 3);
}

// Index 2 becomes track 3, because the job counts from 1. The bin follows the first clip's camera
// 1, although clips without a record frame are left out of the list; the second clip's camera 0
// would have given A (CARD_01).
TEST(ResolveJob, VideoTrackBinComesFromItsFirstClipEvenWithoutRecordFrames)
{
    const auto cameras = goldenCameras();
    const Json entry = ResolveBridge::jobVideoEntry(
        2, "B", {clip("/s/B1.MP4", 1, std::nullopt), clip("/s/B2.MP4", 0, std::nullopt)}, cameras);
    EXPECT_EQ(entry, Json::parse(R"J({"track": 3, "name": "B", "bin": "B (CARD_02)", "clips": []})J"));
}

TEST(ResolveJob, NamesCameraBins)
{
    auto camera = [](const char* name, const char* folder) {
        SessionCamera c;
        c.name = name;
        c.folder = folder;
        return c;
    };
    // A bin is the camera's name with its folder's last part in brackets, unless the name already
    // contains that part. The root folder has no last part, so C stays alone, and letter case
    // counts, so a in the folder A becomes a (A).
    const std::vector<SessionCamera> cameras = {camera("A", "/s/CARD_01"), camera("A (CARD_01)", "/s/CARD_01"),
                                                camera("CARD_01 main", "/s/CARD_01"), camera("C", "/"),
                                                camera("a", "/s/A")};
    struct Case {
        int index;
        const char* bin;
    };
    // Indexes outside the list, here -1 and 5 for five cameras, give the general bin Camera.
    for (const Case& c : {Case{-1, "Camera"}, Case{5, "Camera"}, Case{0, "A (CARD_01)"}, Case{1, "A (CARD_01)"},
                          Case{2, "CARD_01 main"}, Case{3, "C"}, Case{4, "a (A)"}})
        EXPECT_EQ(cameraBinName(c.index, cameras), c.bin) << c.index;
}

TEST(ResolveJob, WritesCompactForTheRunFolderAndReadableForTheHandoffFolder)
{
    const Json job = makeJob(goldenResult(), "/t.otio", goldenCameras());
    const std::string compact = ResolveBridge::jobText(job, false);
    const std::string pretty = ResolveBridge::jobText(job, true);
    EXPECT_EQ(compact.find('\n'), std::string::npos);
    EXPECT_NE(pretty.find("\n  \"otio\": \"/t.otio\""), std::string::npos);
    EXPECT_EQ(Json::parse(compact), job);
    EXPECT_EQ(Json::parse(pretty), job);

    // The JSON library refuses to write text that is not UTF-8; the caller has to get a StampError
    // for it.
    Json bad = job;
    bad["name"] = std::string("Day \xff");
    EXPECT_THROW(ResolveBridge::jobText(bad, false), StampError);
}

} // namespace
} // namespace kn
