// The timeline file of a real sync: the generated session shoot synced by the
// engine, written, and read back the way OpenTimelineIO lays it out. Every
// clip must sit where the shoot generator says its first frame was taken.

#include <fstream>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "session/resolve/TimelineFiles.h"
#include "session/sync/SessionSync.h"
#include "session/sync/SessionInputs.h"
#include "support/ShootGenerator.h"
#include "support/TempDir.h"
#include "TimelineCheck.h"

namespace fs = std::filesystem;

namespace kn {
namespace {

struct ShootTimeline {
    SessionResult result;
    std::vector<SessionCamera> cameras;
    nlohmann::json checked;
    std::string report;
};

const ShootTimeline& shootTimeline()
{
    static const ShootTimeline timeline = [] {
        const auto& shoot = test::sharedSessionShoot();
        ShootTimeline t;
        t.cameras = test::sessionCameras(shoot);
        // Both lavaliers write LAV_001.WAV; named alike they would share one
        // track and the later would be laid after the earlier, so they are
        // renamed as a user does in the audio rows.
        auto masters = test::sessionMasters(shoot, {"RecA", "RecB", "Lav", "Lav40"}, {"RecA"});
        for (auto& master : masters)
            master.name = master.url.parent_path().filename().string();
        SessionSync sync(StampSettings{}, std::move(masters), t.cameras, "Shoot");
        t.result = sync.run();
        static test::TempDir dir;
        const fs::path file = dir / "Shoot - synced.otio";
        const fs::path report = writeTimelineFiles(t.result, t.cameras, file);
        t.checked = test::checkTimeline(file);
        std::ifstream in(report, std::ios::binary);
        t.report.assign(std::istreambuf_iterator<char>(in), {});
        return t;
    }();
    return timeline;
}

TEST(ShootTimeline, IsAValidTimelineStartingWhereTheResultStarts)
{
    const auto& t = shootTimeline();
    ASSERT_FALSE(t.checked.is_null());
    EXPECT_EQ(t.checked.at("rate").get<double>(), 25.0);
    EXPECT_EQ(t.checked.at("start").get<double>(), static_cast<double>(t.result.startFrame));
    EXPECT_EQ(static_cast<int64_t>(t.result.startFrame) % (25 * 60), 0) << "the timeline starts on a minute";
    EXPECT_TRUE(t.report.starts_with("Shoot\n")) << t.report;
}

TEST(ShootTimeline, EveryPlacedClipLandsOnItsTrueFirstFrame)
{
    const auto& t = shootTimeline();
    ASSERT_FALSE(t.checked.is_null());
    const auto& shoot = test::sharedSessionShoot();

    std::map<std::string, double> laidOut;
    for (const auto& track : t.checked.at("tracks")) {
        if (track.at("kind") != "Video")
            continue;
        for (const auto& [name, record] : test::clipPlaces(track))
            EXPECT_TRUE(laidOut.emplace(name, record).second) << name << " is on the timeline twice";
    }

    size_t placed = 0;
    for (const auto& clip : t.result.clips) {
        const std::string name = clip.url.filename().string();
        const auto found = laidOut.find(name);
        if (!clip.recordFrame) {
            EXPECT_EQ(found, laidOut.end()) << name << " was not placed yet is on the timeline";
            continue;
        }
        ++placed;
        ASSERT_NE(found, laidOut.end()) << name;
        EXPECT_EQ(found->second, static_cast<double>(*clip.recordFrame)) << name;
        const auto& truth = shoot.clip(name);
        if (truth.trueLabel && clip.method == "Waveform") {
            // Overlap trimming may start a clip later than its first frame,
            // never earlier.
            EXPECT_GE(found->second + 0.5, *truth.trueLabel * 25) << name;
        }
    }
    EXPECT_GE(placed, 6u) << "the standard shoot's clips are nearly all placed by their sound";
}

TEST(ShootTimeline, EveryAudioItemHasItsTrackAndPlace)
{
    const auto& t = shootTimeline();
    ASSERT_FALSE(t.checked.is_null());
    std::multiset<std::pair<std::string, double>> laidOut;
    std::set<std::string> audioTracks;
    for (const auto& track : t.checked.at("tracks")) {
        if (track.at("kind") != "Audio")
            continue;
        audioTracks.insert(track.at("name").get<std::string>());
        for (const auto& place : test::clipPlaces(track))
            laidOut.insert(place);
    }
    ASSERT_FALSE(t.result.audio.empty());
    for (const auto& item : t.result.audio) {
        EXPECT_TRUE(audioTracks.contains(item.trackName)) << item.trackName;
        const auto record = static_cast<double>(item.recordFrame);
        const auto found = laidOut.find({item.url.filename().string(), record});
        EXPECT_NE(found, laidOut.end()) << item.url << " at " << record;
        if (found != laidOut.end())
            laidOut.erase(found);
    }
    for (const auto& [name, record] : laidOut)
        ADD_FAILURE() << name << " at " << record << " is on the timeline but not in the result";
}

} // namespace
} // namespace kn
