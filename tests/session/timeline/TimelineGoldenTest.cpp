#include <gtest/gtest.h>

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
    test::TempDir dir;
    const SessionResult result = test::shootResult(GetParam().rate);
    writeOTIOTimeline(result, dir / "shoot.otio");
    const nlohmann::json found = test::checkTimeline(dir / "shoot.otio");
    ASSERT_FALSE(found.is_null());
    EXPECT_EQ(found.at("rate").get<double>(), GetParam().rate.fps());
    EXPECT_EQ(found.at("start").get<double>(), 86400.0);

    const nlohmann::json& tracks = found.at("tracks");
    ASSERT_EQ(tracks.size(), 7u);
    using Places = std::vector<std::pair<std::string, double>>;
    EXPECT_EQ(test::clipPlaces(tracks[0]),
              (Places{{"A001.mov", 86400}, {"A002.mov", 86600}, {"A003.mov", 86720}, {"A005.mov", 86900}}))
        << "A003 starts 5 frames early in the result and follows A002 directly; A005 keeps its own frame";
    EXPECT_EQ(test::clipPlaces(tracks[1]), (Places{{"\u00C4rger 01.MP4", 86450}}));
    EXPECT_EQ(test::clipPlaces(tracks[2]), (Places{{"T01.WAV", 86400}, {"T02.WAV", 87700}}));
    EXPECT_EQ(test::clipPlaces(tracks[3]), (Places{{"T01.WAV", 86400}}));
    EXPECT_EQ(test::clipPlaces(tracks[4]), (Places{{"Ton Zo\u00EB.wav", 86410}, {"Ton Zo\u00EB.wav", 86911}}));
    EXPECT_EQ(test::clipPlaces(tracks[5]), (Places{{"A001.mov", 86400}}));
    EXPECT_EQ(test::clipPlaces(tracks[6]), (Places{{"\u00C4rger 01.MP4", 86450}}));
    EXPECT_EQ(tracks[4].at("name"), "Zo\u00EB");
    EXPECT_EQ(tracks[0].at("items")[0].at("target"), "/Shoot/CamA/A001.mov");
}

INSTANTIATE_TEST_SUITE_P(Rates, TimelineGolden,
                         testing::Values(GoldenCase{{25, 1}, "shoot-25"}, GoldenCase{{24000, 1001}, "shoot-23.976"}),
                         [](const auto& info) { return info.param.rate.timescale == 25 ? "At25" : "At23976"; });

TEST(TimelineGoldenFiles, PassTheSchemaCheckThemselves)
{
    for (const char* name : {"golden/shoot-25.otio", "golden/shoot-23.976.otio"})
        EXPECT_FALSE(test::checkTimeline(test::timelineTestFile(name)).is_null()) << name;
}

} // namespace
} // namespace kn
