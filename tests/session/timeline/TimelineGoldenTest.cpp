/*
 * Compares the timeline file and the text report made from one shoot result with stored expected
 * files, at 25 and at 24000/1001 fps. The byte comparisons pin the exact text, while a second test
 * writes the timeline to disk and has a checker work out where the clips land. That checker is
 * tested too: it must accept the stored files and refuse copies with one fault each.
 */
#include <gtest/gtest.h>

#include <functional>

#include "ShootResult.h"
#include "TimelineCheck.h"
#include "session/resolve/OTIOTimelineWriter.h"
#include "session/resolve/TimelineReport.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace kn {
namespace {

struct GoldenCase {
    FrameRate rate;
    std::string name; // of the expected files in golden/
};

// GoogleTest finds this by argument-dependent lookup, so a failure shows the case's name instead
// of the raw bytes of the struct.
void PrintTo(const GoldenCase& c, std::ostream* os)
{
    *os << c.name;
}

class TimelineGolden : public testing::TestWithParam<GoldenCase> {};

TEST_P(TimelineGolden, TimelineFileIsTheHandWorkedOneByteForByte)
{
    const std::string expected = test::readAll(test::timelineTestFile("golden/" + GetParam().name + ".otio"));
    EXPECT_EQ(otioTimelineText(test::shootResult(GetParam().rate)), expected);
}

TEST_P(TimelineGolden, ReportIsTheHandWorkedOneByteForByte)
{
    const std::string expected = test::readAll(test::timelineTestFile("golden/" + GetParam().name + ".txt"));
    EXPECT_EQ(timelineReport(test::shootResult(GetParam().rate), test::shootCameras()), expected);
}

// Independently of the expected file: a reader that lays each track out as
// OpenTimelineIO does finds every clip on the frame the sync placed it.
TEST_P(TimelineGolden, WrittenFileIsAValidTimelineWithEveryItemOnItsFrame)
{
    // The directory has to outlive the check, which reads the file back by path.
    test::TempDir dir;
    const SessionResult result = test::shootResult(GetParam().rate);
    writeOTIOTimeline(result, dir / "shoot.otio");
    const nlohmann::json found = test::checkTimeline(dir / "shoot.otio");
    // A null result has no members, and at() would throw on it, so the test stops here.
    ASSERT_FALSE(found.is_null());
    EXPECT_EQ(found.at("rate").get<double>(), GetParam().rate.fps());
    // The start is frame 86400 at both rates, so the places below hold for both cases. It reads as
    // 00:57:36:00 at 25 fps and as 01:00:00:00 at 23.976.
    EXPECT_EQ(found.at("start").get<double>(), 86400.0);

    const nlohmann::json& tracks = found.at("tracks");
    // Must be an ASSERT, since the lines below index tracks 0 to 6.
    ASSERT_EQ(tracks.size(), 7u);
    using Places = std::vector<std::pair<std::string, double>>;
    EXPECT_EQ(test::clipPlaces(tracks[0]),
              (Places{{"A001.mov", 86400}, {"A002.mov", 86600}, {"A003.mov", 86720}, {"A005.mov", 86900}}))
        << "A003 starts 5 frames early in the result and follows A002 directly; A005 keeps its own frame";
    EXPECT_EQ(test::clipPlaces(tracks[1]), (Places{{"\u00C4rger 01.MP4", 86450}}));
    EXPECT_EQ(test::clipPlaces(tracks[2]), (Places{{"T01.WAV", 86400}, {"T02.WAV", 87700}}));
    EXPECT_EQ(test::clipPlaces(tracks[3]), (Places{{"T01.WAV", 86400}}));
    // One file may appear twice on a track, so clips are told apart by place as well as by name.
    EXPECT_EQ(test::clipPlaces(tracks[4]), (Places{{"Ton Zo\u00EB.wav", 86410}, {"Ton Zo\u00EB.wav", 86911}}));
    EXPECT_EQ(test::clipPlaces(tracks[5]), (Places{{"A001.mov", 86400}}));
    EXPECT_EQ(test::clipPlaces(tracks[6]), (Places{{"\u00C4rger 01.MP4", 86450}}));
    EXPECT_EQ(tracks[4].at("name"), "Zo\u00EB");
    EXPECT_EQ(tracks[0].at("items")[0].at("target"), "/Shoot/CamA/A001.mov");
}

// GoogleTest allows only letters, digits and underscores here, so "shoot-23.976" cannot serve as
// the test name. A third rate would also get "At23976" and clash, so extend the lambda along with
// the values.
INSTANTIATE_TEST_SUITE_P(Rates, TimelineGolden,
                         testing::Values(GoldenCase{{25, 1}, "shoot-25"}, GoldenCase{{24000, 1001}, "shoot-23.976"}),
                         [](const auto& info) { return info.param.rate.timescale == 25 ? "At25" : "At23976"; });

TEST(TimelineGoldenFiles, PassTheSchemaCheckThemselves)
{
    for (const char* name : {"golden/shoot-25.otio", "golden/shoot-23.976.otio"})
        EXPECT_FALSE(test::checkTimeline(test::timelineTestFile(name)).is_null()) << name;
}

// The checker must itself find faults, or the tests above prove nothing.
TEST(TimelineSchemaCheck, RefusesFilesThatOpenTimelineIOWouldNotReadAsWritten)
{
    const nlohmann::json golden = nlohmann::json::parse(test::readAll(test::timelineTestFile("golden/shoot-25.otio")));
    const nlohmann::json::json_pointer firstClip("/tracks/children/0/children/0");
    struct Fault {
        std::string what;
        std::function<void(nlohmann::json&)> apply;
    };
    // Each entry changes one thing. The whole-number time matters because the integer 86400 is
    // dumped without the ".0" that marks a floating-point value.
    const std::vector<Fault> faults = {
        {"a member missing", [&](nlohmann::json& d) { d[firstClip].erase("enabled"); }},
        {"a member too many", [&](nlohmann::json& d) { d[firstClip]["color"] = nullptr; }},
        {"an old schema version", [&](nlohmann::json& d) { d[firstClip]["OTIO_SCHEMA"] = "Clip.1"; }},
        {"a whole-number time", [&](nlohmann::json& d) { d["global_start_time"]["value"] = 86400; }},
        {"another rate", [&](nlohmann::json& d) { d[firstClip]["source_range"]["duration"]["rate"] = 24.0; }},
        {"no active reference", [&](nlohmann::json& d) { d[firstClip]["active_media_reference_key"] = "X"; }},
        {"a relative path",
         [&](nlohmann::json& d) { d[firstClip]["media_references"]["DEFAULT_MEDIA"]["target_url"] = "A001.mov"; }},
        {"a track of another kind", [&](nlohmann::json& d) { d["tracks"]["children"][0]["kind"] = "Subtitle"; }},
    };
    test::TempDir dir;
    for (const Fault& fault : faults) {
        // A fresh copy keeps one fault from hiding the next.
        nlohmann::json document = golden;
        fault.apply(document);
        test::writeAll(dir / "bad.otio", document.dump(2));
        const test::ProcessResult run =
            test::run({"python3", test::timelineTestFile("otio_check.py").string(), (dir / "bad.otio").string()});
        EXPECT_EQ(run.exitCode, 1) << fault.what;
        // Python also exits with 1 on an uncaught exception, so the message shows that the checker
        // itself refused the file.
        EXPECT_NE(run.err.find("not a valid timeline"), std::string::npos) << fault.what;
    }
}

} // namespace
} // namespace kn
