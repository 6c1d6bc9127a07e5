// The texts and numbers the setup cards build from the session: audio track
// numbers, subtitles, details lines and badges.

#include <gtest/gtest.h>

#include "ViewHarness.h"
#include "session/views/AudioTrackNumbers.h"
#include "session/views/SetupTexts.h"

namespace kn::test {
namespace {

const QString kEmDash = QString(QChar(0x2014));
const QString kEnDashBadge = QStringLiteral("V") + QChar(0x2013);

// Builds a master with nothing on disk behind it. The id is whatever SessionMaster gives itself,
// and the track tests need it to differ between two calls. A copy shares its id with the source.
// Role is left at its default, so a test that needs master audio sets reference itself.
SessionMaster audio(const std::string& name, std::optional<bool> track)
{
    SessionMaster m;
    m.name = name;
    m.url = "/shoot/Sound/" + name + ".wav";
    m.track = track;
    return m;
}

SessionCamera camera(const std::string& name, std::optional<bool> audioTrack, int clips = 1)
{
    SessionCamera c;
    c.name = name;
    // The folder is fixed from the name here, so changing name afterwards leaves the folder as it
    // was. SubtitlesCount-style tests need no files: the clip paths are only made up, and clips =
    // 0 gives an empty list.
    c.folder = "/shoot/" + name;
    for (int i = 0; i < clips; ++i)
        c.clips.push_back(c.folder / ("C" + std::to_string(i) + ".mov"));
    c.audioTrack = audioTrack;
    return c;
}

TEST(AudioTrackNumbers, CountMasterAudioThenAudioToSyncThenCameraSound)
{
    struct Case {
        const char* what;
        std::vector<SessionMaster> reference;
        std::vector<SessionMaster> toSync;
        std::vector<SessionCamera> cameras;
        std::vector<std::optional<int>> expected; // reference, then toSync, then cameras
    };
    const std::optional<int> none;
    // An unset track counts as on for audio but as off for a camera. In "a file left out leaves no
    // gap", R takes 1, S is off and uses up no number, T (unset) takes 2, U takes 3 and CamA, off,
    // gets none.
    const std::vector<Case> cases = {
        {"one of each", {audio("R", std::nullopt)}, {audio("S", true)}, {camera("CamA", true)}, {1, 2, 3}},
        {"unset camera sound has no track",
         {audio("R", std::nullopt)},
         {audio("S", std::nullopt)},
         {camera("CamA", std::nullopt), camera("CamB", true)},
         {1, 2, none, 3}},
        {"a file left out leaves no gap",
         {audio("R", true)},
         {audio("S", false), audio("T", std::nullopt), audio("U", true)},
         {camera("CamA", false)},
         {1, none, 2, 3, none}},
        {"master audio without a track", {audio("R", false), audio("Q", true)}, {audio("S", true)}, {}, {none, 1, 2}},
        {"cameras in list order",
         {},
         {},
         {camera("A", true), camera("B", false), camera("C", true)},
         {1, none, 2}},
        {"nothing", {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AudioTrackNumbers numbers = audioTrackNumbers(c.reference, c.toSync, c.cameras);
        // Gathered in the order expected is written in, so position i in both lists means the same
        // file or camera.
        std::vector<Uuid> ids;
        for (const auto& m : c.reference)
            ids.push_back(m.id);
        for (const auto& m : c.toSync)
            ids.push_back(m.id);
        for (const auto& cam : c.cameras)
            ids.push_back(cam.id);
        // Stops on a table row whose expected list has the wrong length, before the numbers are
        // compared.
        ASSERT_EQ(ids.size(), c.expected.size());
        std::vector<std::optional<int>> got;
        for (const Uuid& id : ids) {
            const auto it = numbers.find(id);
            // An id without a track is absent from the map rather than stored with a special
            // value, so absence is read as none.
            got.push_back(it == numbers.end() ? none : std::optional<int>(it->second));
        }
        EXPECT_EQ(got, c.expected);
        // The loop above looks up listed ids only and would not notice a surplus entry. Comparing
        // the map's size does: {1, 2, none, 3} allows exactly three entries.
        size_t numbered = 0;
        for (const auto& n : c.expected)
            numbered += n.has_value();
        EXPECT_EQ(numbers.size(), numbered);
    }
}

TEST(AudioTrackNumbers, AnIdMetTwiceKeepsTheLaterNumber)
{
    const SessionMaster r = audio("R", std::nullopt);
    SessionMaster twin = audio("Twin", true);
    // Both lists hold copies of twin with the same id. Counting goes twin 1, r 2, twin again 3,
    // and the last number replaces the first. That r has 2 shows that the first meeting still used
    // up a number.
    const AudioTrackNumbers numbers = audioTrackNumbers({twin, r}, {twin}, {});
    EXPECT_EQ(numbers.at(twin.id), 3);
    EXPECT_EQ(numbers.at(r.id), 2);
}

TEST(AudioTrackNumbers, FollowTheSessionsRoles)
{
    SessionHarness h;
    SessionMaster s = audio("S", std::nullopt);
    SessionMaster r = audio("R", std::nullopt);
    r.reference = true;
    SessionCamera cam = camera("CamA", true);
    h.model().setMasters({s, r});
    h.model().setCameras({cam});
    const AudioTrackNumbers numbers = audioTrackNumbers(h.model());
    // The master audio comes first although it is second in the list.
    EXPECT_EQ(numbers.at(r.id), 1);
    EXPECT_EQ(numbers.at(s.id), 2);
    EXPECT_EQ(numbers.at(cam.id), 3);
}

TEST(SetupTexts, SubtitlesCountFilesAnglesAndClips)
{
    EXPECT_EQ(audioToSyncSubtitle(0), "0 files");
    EXPECT_EQ(audioToSyncSubtitle(1), "1 file");
    EXPECT_EQ(audioToSyncSubtitle(2), "2 files");
    EXPECT_EQ(audioToSyncSubtitle(12), "12 files");
    EXPECT_EQ(cameraSubtitle(0, 0), "0 angles · 0 clips");
    EXPECT_EQ(cameraSubtitle(1, 1), "1 angle · 1 clips");
    EXPECT_EQ(cameraSubtitle(2, 7), "2 angles · 7 clips");
    // Large counts are written without a thousands separator.
    EXPECT_EQ(cameraSubtitle(3, 1234), "3 angles · 1234 clips");
}

TEST(SetupTexts, AudioDetailsLeaveOutWhatIsNotKnown)
{
    const SessionMaster t1 = audio("T1", std::nullopt);
    struct Case {
        bool hasTimecode;
        std::optional<MasterInfo> info;
        QString expected;
    };
    // A null info gives the file name alone. An empty part goes together with its separator, as in
    // the last row, where the missing length leaves no double dot.
    const std::vector<Case> cases = {
        {true, std::nullopt, "T1.wav"},
        {true, MasterInfo{"10:00:00:00", "1.5 s", "2 ch"}, "T1.wav  ·  10:00:00:00  ·  1.5 s  ·  2 ch"},
        {false, MasterInfo{"no timecode", "1 min 30 s", "mono"}, "T1.wav  ·  no timecode  ·  1 min 30 s  ·  mono"},
        // A file that cannot be read says "no timecode" and has nothing more to tell.
        {false, MasterInfo{"can't read", "", ""}, "T1.wav  ·  no timecode"},
        {true, MasterInfo{"01:00:00:00", "", "6 ch"}, "T1.wav  ·  01:00:00:00  ·  6 ch"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(audioDetails(t1, c.hasTimecode, c.info ? &*c.info : nullptr), c.expected);
}

TEST(SetupTexts, CameraDetailsCountClips)
{
    EXPECT_EQ(cameraDetails(camera("CamA", std::nullopt, 12)), "CamA  ·  12 clips");
    EXPECT_EQ(cameraDetails(camera("B", std::nullopt, 1)), "B  ·  1 clip");
    // Zero takes the plural; just one clip is singular.
    EXPECT_EQ(cameraDetails(camera("C", std::nullopt, 0)), "C  ·  0 clips");
    // The folder's name, not the angle's.
    SessionCamera renamed = camera("Folder", std::nullopt, 2);
    renamed.name = "Wide";
    EXPECT_EQ(cameraDetails(renamed), "Folder  ·  2 clips");
}

TEST(SetupTexts, BadgesShowTrackNumbersOrDashes)
{
    EXPECT_EQ(audioBadge(std::nullopt), kEmDash);
    EXPECT_EQ(audioBadge(1), "A1");
    EXPECT_EQ(audioBadge(12), "A12");

    const SessionCamera a = camera("A", std::nullopt);
    const SessionCamera b = camera("B", std::nullopt);
    const SessionCamera c = camera("C", std::nullopt);
    SessionResult result;
    // Tracks are matched to cameras by name. B is first, so V1; A is second and third, and the
    // earlier one wins, so V2; C has no track and gets the dash.
    result.videoTracks = {{"B", {}}, {"A", {}}, {"A", {}}};
    struct Case {
        const SessionCamera* camera;
        // Counted from zero, so index 1 reads V2 when the list order decides.
        size_t index;
        // When true, the badge comes from the result's tracks instead of the list position, and
        // without a result there is no number to show.
        bool steadyFirst;
        bool withResult;
        QString expected;
    };
    const std::vector<Case> cases = {
        {&a, 0, false, false, "V1"},
        {&b, 1, false, false, "V2"},
        {&b, 1, false, true, "V2"}, // the list order, whatever the result
        {&a, 0, true, false, kEnDashBadge},
        {&a, 0, true, true, "V2"}, // the first track of its name
        {&b, 1, true, true, "V1"},
        {&c, 2, true, true, kEnDashBadge},
    };
    for (const Case& k : cases) {
        const std::optional<SessionResult> r = k.withResult ? std::optional(result) : std::nullopt;
        EXPECT_EQ(videoTrackBadge(*k.camera, k.index, k.steadyFirst, r), k.expected)
            << k.camera->name << " at " << k.index;
    }
}

} // namespace
} // namespace kn::test
