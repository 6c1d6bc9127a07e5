// The session window used as a person uses it, start to end: the shoot's
// folders chosen through "Add…", Sync from the action bar, the result shown,
// Save Timeline… into a folder chosen in the save panel; the saved timeline
// file and its report are then read back.

#include <fstream>
#include <map>

#include <QTest>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "ViewHarness.h"
#include "session/views/ResultView.h"
#include "session/views/SessionActionBar.h"
#include "session/views/SessionCard.h"
#include "session/views/SessionView.h"
#include "support/ShootGenerator.h"
#include "core/io/FileUrl.h"
#include "support/TempDir.h"
#include "ui/style/BigButton.h"
#include "ui/widgets/CoalescedCall.h"

namespace kn::test {
namespace {

namespace fs = std::filesystem;

void click(const BigButton& button)
{
    ASSERT_TRUE(button.isVisible() && button.isEnabled()) << button.label().title.toStdString();
    QTest::mouseClick(const_cast<BigButton*>(&button), Qt::LeftButton);
}

bool viewsSettled()
{
    return waitUntil([] { return CoalescedCall::pendingCalls() == 0; });
}

// The clip files each track of the saved timeline holds, by track name.
std::map<std::string, std::vector<std::string>> clipsByTrack(const nlohmann::json& timeline)
{
    std::map<std::string, std::vector<std::string>> tracks;
    for (const auto& track : timeline.at("tracks").at("children")) {
        auto& files = tracks[track.at("name").get<std::string>()];
        for (const auto& item : track.at("children")) {
            if (!item.at("OTIO_SCHEMA").get<std::string>().starts_with("Clip"))
                continue;
            // Clip.2 keeps its references by key, Clip.1 has one.
            const auto& reference =
                item.contains("media_references")
                    ? item.at("media_references").at(item.at("active_media_reference_key").get<std::string>())
                    : item.at("media_reference");
            if (!reference.contains("target_url"))
                continue;
            // A path, or a "file://" URL.
            const std::string target = reference.at("target_url").get<std::string>();
            const fs::path file = target.starts_with("file:") ? pathFromFileUrl(target).value_or(fs::path())
                                                               : fs::path(target);
            files.push_back(file.filename().string());
        }
    }
    return tracks;
}

TEST(WindowRun, AddSyncAndSaveThroughTheWindowsOwnControls)
{
    useViewStyle();
    SessionHarness h;
    SessionModel& s = h.model();
    const SessionShoot& shoot = sharedSessionShoot();
    std::map<fs::path, uintmax_t> sizes;
    for (const ShootClip& clip : shoot.clips)
        sizes[clip.path] = fs::file_size(clip.path);
    SessionView view(s);
    view.resize(1400, 900);
    view.show();
    settle();

    // "Add…": the open panel gives the recorders' and cameras' folders.
    std::vector<fs::path> folders;
    for (const SessionRecorder& recorder : shoot.recorders)
        folders.push_back(recorder.path.parent_path());
    for (const SessionShootCamera& camera : shoot.cameras)
        folders.push_back(camera.folder);
    s.desktop().openPanel = [&](const QString&) { return std::optional(folders); };
    click(view.sessionCard().addButton());
    ASSERT_TRUE(waitForIntake(s));
    ASSERT_TRUE(waitForInfo(s));
    ASSERT_TRUE(viewsSettled());
    ASSERT_EQ(s.cameras().size(), shoot.cameras.size());
    ASSERT_FALSE(s.masters().empty());

    // Sync, and wait for the real run to finish.
    click(view.actionBar().syncButton());
    ASSERT_EQ(s.phase(), SessionModel::Phase::running);
    ASSERT_TRUE(waitUntil([&] { return s.phase() != SessionModel::Phase::running; }, std::chrono::minutes(5)));
    ASSERT_EQ(s.phase(), SessionModel::Phase::done) << s.message().toStdString();
    ASSERT_TRUE(viewsSettled());
    ASSERT_TRUE(s.result());
    const SessionResult result = *s.result();
    EXPECT_TRUE(view.resultView().isVisible());
    EXPECT_TRUE(view.statusCard().isHidden());
    EXPECT_GE(result.placedClips().size(), 6u) << "the standard shoot's clips are nearly all placed";

    // Save Timeline…: the save panel chooses a file in a folder of the test's.
    TempDir out;
    const fs::path chosen = out / "Day one.otio";
    std::optional<fs::path> offeredFolder;
    QString offeredName;
    s.desktop().savePanel = [&](const QString& name, const std::optional<fs::path>& folder, const QString&) {
        offeredName = name;
        offeredFolder = folder;
        return std::optional(chosen);
    };
    click(view.actionBar().saveButton());
    ASSERT_TRUE(viewsSettled());
    EXPECT_EQ(s.savedTo(), chosen);
    EXPECT_FALSE(offeredName.isEmpty());
    EXPECT_TRUE(offeredName.endsWith(QStringLiteral(".otio"))) << offeredName.toStdString();

    // The timeline file holds every placed clip on its camera's video track.
    std::ifstream in(chosen, std::ios::binary);
    ASSERT_TRUE(in) << chosen;
    const nlohmann::json timeline = nlohmann::json::parse(in);
    EXPECT_TRUE(timeline.at("OTIO_SCHEMA").get<std::string>().starts_with("Timeline"));
    const auto tracks = clipsByTrack(timeline);
    size_t videoClips = 0;
    for (const auto& [name, clips] : result.videoTracks) {
        ASSERT_TRUE(tracks.count(name)) << name;
        std::vector<std::string> expected;
        for (const PlacedClip& clip : clips)
            expected.push_back(clip.url.filename().string());
        EXPECT_EQ(tracks.at(name), expected) << name;
        videoClips += clips.size();
    }
    EXPECT_EQ(videoClips, result.placedClips().size());

    // The report beside it, under the same name.
    std::ifstream report(out / "Day one.txt", std::ios::binary);
    ASSERT_TRUE(report) << "no report beside the timeline";
    const std::string text{std::istreambuf_iterator<char>(report), {}};
    EXPECT_TRUE(text.starts_with(s.name().toStdString() + "\n")) << text.substr(0, 200);

    // The media were only read.
    for (const auto& [clip, size] : sizes)
        EXPECT_EQ(fs::file_size(clip), size) << clip;
}

} // namespace
} // namespace kn::test
