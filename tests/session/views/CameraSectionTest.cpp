// The "Cameras to sync" card: heading, empty state, rows with their video and
// audio badges, names, details and controls, "Steady cameras first" and its
// text, and what rests while a sync runs.

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include "ui/widgets/PlainButton.h"

#include <gtest/gtest.h>

#include "ViewHarness.h"
#include "session/views/CameraRow.h"
#include "session/views/CameraSection.h"
#include "session/views/EmptyState.h"
#include "session/views/NameField.h"
#include "session/views/SectionHeader.h"
#include "ui/style/BigButton.h"
#include "ui/style/Palette.h"
#include "ui/style/SymbolView.h"
#include "ui/widgets/ClampedLabel.h"

namespace kn::test {
namespace {

// The badge of a camera whose track is not known yet: "Steady cameras first" is on and there is no
// sync result to look it up in.
const QString kEnDashBadge = QStringLiteral("V") + QChar(0x2013);
// The note while "Steady cameras first" is on. Tests compare the whole text, so a change to the
// card's wording has to be made here as well.
const QString kSteadyNote =
    QStringLiteral("Video tracks are ordered after Sync: steady, long-running cameras at V1, short bursts on top. "
                   "Angle names become the video track and bin names in Resolve. Tick “Audio track” to put a "
                   "camera's sound on the timeline.");
// The note while the order of the list decides the tracks.
const QString kListNote =
    QStringLiteral("Angle names become the video track and bin names in Resolve, in this order. Camera sound is "
                   "used for syncing; tick “Audio track” to also put it on the timeline.");

// The clips are paths C0.mov, C1.mov and so on inside the camera's folder. What the tests read
// from them is their number, which appears in the heading and in the row's details. audioTrack
// stays unset unless given.
SessionCamera cameraOf(const std::string& name, int clips, std::optional<bool> audioTrack = std::nullopt)
{
    SessionCamera c;
    c.name = name;
    c.folder = "/shoot/" + name;
    for (int i = 0; i < clips; ++i)
        c.clips.push_back(c.folder / ("C" + std::to_string(i) + ".mov"));
    c.audioTrack = audioTrack;
    return c;
}

// The result is in row order, so a position stands for a camera's place in the list and the text
// for its video track. V3, V2, V1 therefore means that the list runs opposite to the tracks.
std::vector<QString> videoBadges(const CameraSection& section)
{
    std::vector<QString> out;
    for (CameraRow* row : section.rows())
        out.push_back(row->videoBadge().text());
    return out;
}

// A result whose video tracks carry the given names, V1 first.
SessionResult resultWithTracks(const std::vector<std::string>& names)
{
    SessionResult result = makeResult("Day", 1, 0);
    // The tracks that come with the ready-made result are dropped, so that a name's position in
    // the argument is exactly its track: the first is V1, the second V2.
    result.videoTracks.clear();
    for (const std::string& name : names)
        result.videoTracks.push_back({name, {}});
    return result;
}

// One card on one model. A test changes the model or clicks a control, refreshes the card, and
// then compares the card's texts and the model's lists.
class CameraSectionTest : public ::testing::Test {
protected:
    void SetUp() override { useViewStyle(); }

    // The harness is built before the card and destroyed after it, so the model outlives the card
    // that refers to it. Keep this order.
    SessionHarness h;
    CameraSection section{h.model()};
};

TEST_F(CameraSectionTest, AnEmptySessionShowsTheDropTextWithChoose)
{
    EXPECT_EQ(section.objectName(), "SessionView.cameraSection");
    EXPECT_EQ(section.padding(), 16);
    EXPECT_EQ(section.header().title(), "Cameras to sync");
    EXPECT_EQ(section.header().symbol().symbol(), "video");
    EXPECT_EQ(section.header().symbol().color(), Palette::blue());
    EXPECT_EQ(section.header().subtitle(), "0 angles · 0 clips");
    EXPECT_FALSE(section.emptyState().isHidden());
    EXPECT_EQ(section.emptyState().text(), "Drop camera folders (one folder per camera), or the whole shoot "
                                           "folder.\nEach camera becomes a named video track, in this order.");
    EXPECT_EQ(section.emptyState().chooseButton().text(), "Choose…");
    // Without cameras there is nothing to order or to explain, so the checkbox and the note are
    // hidden as long as the drop text is shown.
    EXPECT_TRUE(section.steadyFirstToggle().isHidden());
    EXPECT_TRUE(section.note().isHidden());

    std::vector<QString> messages;
    // Records each request for the panel and returns an empty optional, which stands for picking
    // nothing. The type is spelled out because the lambda's return type is deduced from it.
    h.model().desktop().openPanel = [&](const QString& message) {
        messages.push_back(message);
        return std::optional<std::vector<std::filesystem::path>>();
    };
    QTest::mouseClick(&section.emptyState().chooseButton(), Qt::LeftButton);
    refreshViews(section);
    // The vector has one entry, so the click opened the panel once. The message is the same one
    // that the master card's button gives.
    EXPECT_EQ(messages, std::vector<QString>{"Choose the shoot folder, master WAV files, or camera folders"});
}

TEST_F(CameraSectionTest, RowsShowTheirPartsInTheirFontsAndColours)
{
    SessionModel& s = h.model();
    // Set before the camera is added so that the badge counts list places. With the option on and
    // no sync result it would show "V–" and not "V1".
    s.setSteadyFirst(false);
    refreshViews(section);
    s.setCameras({cameraOf("CamA", 1)});
    refreshViews(section);
    EXPECT_EQ(section.header().subtitle(), "1 angle · 1 clips");
    // Ends the test if the row is missing, because the next line takes it by index.
    ASSERT_EQ(section.rows().size(), 1u);
    CameraRow& row = *section.rows()[0];
    EXPECT_EQ(row.fill(), Palette::withOpacity(Palette::bgRaised(), 0.5));

    EXPECT_EQ(row.videoBadge().text(), "V1");
    EXPECT_EQ(inkOf(row.videoBadge()), Palette::blue());
    EXPECT_EQ(row.videoBadge().width(), 26);
    EXPECT_EQ(row.videoBadge().font().pixelSize(), 12);
    EXPECT_TRUE(row.videoBadge().font().bold());
    EXPECT_TRUE(row.videoBadge().font().fixedPitch());
    // The tooltip says where the number comes from, so it changes with the ordering option; the
    // other wording is checked where the option is switched on.
    EXPECT_EQ(row.videoBadge().toolTip(), "Video track, in list order");

    EXPECT_EQ(row.nameField().text(), "CamA");
    EXPECT_EQ(row.nameField().placeholderText(), "Angle name");
    EXPECT_EQ(row.nameField().font().pixelSize(), 14);
    EXPECT_TRUE(row.nameField().font().bold());
    EXPECT_EQ(row.nameField().textColor(), Palette::textPrimary());
    EXPECT_EQ(row.details().text(), "CamA  ·  1 clip");
    EXPECT_EQ(row.details().font().pixelSize(), 11);
    EXPECT_EQ(row.details().color(), Palette::textSecondary());

    EXPECT_TRUE(row.audioBadge().isHidden());
    QCheckBox& tick = row.audioTrackToggle();
    EXPECT_EQ(tick.text(), "Audio track");
    EXPECT_EQ(tick.font().pixelSize(), 11);
    EXPECT_EQ(inkOf(tick), Palette::textSecondary());
    // The camera's audioTrack was never set, and the box is unticked: for a camera, unset means no
    // audio track. An audio file with an unset track is ticked.
    EXPECT_FALSE(tick.isChecked());
    EXPECT_EQ(tick.toolTip(), "Also put this camera's own sound on an audio track, exactly in sync (its timecode "
                              "channel is left out).");
    EXPECT_EQ(row.moveUpButton().symbol(), "chevron.up");
    EXPECT_EQ(row.moveDownButton().symbol(), "chevron.down");
    EXPECT_EQ(row.removeButton().symbol(), "xmark");
    for (PlainButton* button : {&row.moveUpButton(), &row.moveDownButton(), &row.removeButton()})
        EXPECT_EQ(button->color(), Palette::textSecondary());
    EXPECT_EQ(row.moveUpButton().toolTip(), "Move up");
    EXPECT_EQ(row.moveDownButton().toolTip(), "Move down");
    EXPECT_EQ(row.removeButton().toolTip(), "Remove");
    // A single camera cannot move.
    EXPECT_FALSE(row.moveUpButton().isEnabled());
    EXPECT_FALSE(row.moveDownButton().isEnabled());
    EXPECT_TRUE(row.removeButton().isEnabled());

    QCheckBox& steady = section.steadyFirstToggle();
    EXPECT_FALSE(steady.isHidden());
    EXPECT_EQ(steady.text(), "Steady cameras first");
    EXPECT_EQ(steady.font().pixelSize(), 12);
    EXPECT_EQ(inkOf(steady), Palette::textSecondary());
    EXPECT_FALSE(steady.isChecked());
    EXPECT_EQ(steady.toolTip(), "Orders the video tracks by what was shot: the camera with the longest unbroken "
                                "clips is V1 (the angles you cut on), run-and-gun cameras with short bursts go on "
                                "top. Off: the order of this list.");
    // The note follows the checkbox, which is off here, so it describes the order of the list.
    EXPECT_EQ(section.note().text(), kListNote);
    EXPECT_EQ(section.note().font().pixelSize(), 11);
    EXPECT_EQ(inkOf(section.note()), Palette::textTertiary());
    EXPECT_TRUE(section.emptyState().isHidden());
}

// Walks one card through the sources of its video badges: the list's order, no result yet, a
// finished sync, a result dropped by an edit, and the list again. Each step starts from the state
// the previous one left, so the order of the steps matters.
TEST_F(CameraSectionTest, VideoBadgesFollowTheListOrTheResult)
{
    SessionModel& s = h.model();
    setSyncableSession(s, h.dir().path());
    // Replaces whatever cameras the prepared session holds, so that the rows and names below are
    // exactly these three.
    s.setCameras({cameraOf("CamA", 2), cameraOf("CamB", 1), cameraOf("Drone", 1)});
    refreshViews(section);

    s.setSteadyFirst(false);
    refreshViews(section);
    EXPECT_EQ(videoBadges(section), (std::vector<QString>{"V1", "V2", "V3"}));
    // Moving renumbers at once.
    QTest::mouseClick(&section.rows()[2]->moveUpButton(), Qt::LeftButton);
    refreshViews(section);
    EXPECT_EQ(cameraNames(s), (std::vector<QString>{"CamA", "Drone", "CamB"}));
    // The badges read the same as before the move because they number places and not cameras:
    // Drone has taken V2, and CamB is now V3.
    EXPECT_EQ(videoBadges(section), (std::vector<QString>{"V1", "V2", "V3"}));
    EXPECT_EQ(section.rows()[1]->nameField().text(), "Drone");
    // Rows are looked up by index again after each move, since an index now points to a different
    // camera than before.
    QTest::mouseClick(&section.rows()[0]->moveDownButton(), Qt::LeftButton);
    refreshViews(section);
    EXPECT_EQ(cameraNames(s), (std::vector<QString>{"Drone", "CamA", "CamB"}));
    // The first cannot go up, the last cannot go down.
    EXPECT_FALSE(section.rows()[0]->moveUpButton().isEnabled());
    EXPECT_TRUE(section.rows()[0]->moveDownButton().isEnabled());
    EXPECT_FALSE(section.rows()[2]->moveDownButton().isEnabled());

    QTest::mouseClick(&section.steadyFirstToggle(), Qt::LeftButton);
    refreshViews(section);
    EXPECT_TRUE(s.steadyFirst());
    // Switching the option on takes the numbers away at once, as the steady order is not known
    // before a sync.
    EXPECT_EQ(videoBadges(section), (std::vector<QString>(3, kEnDashBadge)));
    EXPECT_EQ(section.rows()[0]->videoBadge().toolTip(), "Video track after Sync: the steadiest camera is V1");
    EXPECT_EQ(section.note().text(), kSteadyNote);

    finishSync(h, resultWithTracks({"CamB", "CamA", "Drone"}));
    // Each row looks up its own name among the result's tracks. The list is Drone, CamA, CamB and
    // the tracks are CamB, CamA, Drone, so Drone is third (V3), CamA second (V2) and CamB first
    // (V1).
    EXPECT_EQ(videoBadges(section), (std::vector<QString>{"V3", "V2", "V1"}));

    // An edit drops the result and the places with it.
    QTest::mouseClick(&section.rows()[0]->audioTrackToggle(), Qt::LeftButton);
    refreshViews(section);
    // Ticking a camera's audio track is enough of an edit to make the result stale, so the badges
    // go back to the dash instead of keeping old places.
    EXPECT_EQ(videoBadges(section), (std::vector<QString>(3, kEnDashBadge)));

    // Switching the order off shows the list's places, with or without a result.
    finishSync(h, resultWithTracks({"CamB", "CamA", "Drone"}));
    QTest::mouseClick(&section.steadyFirstToggle(), Qt::LeftButton);
    refreshViews(section);
    EXPECT_FALSE(s.steadyFirst());
    EXPECT_EQ(videoBadges(section), (std::vector<QString>{"V1", "V2", "V3"}));
    EXPECT_EQ(section.note().text(), kListNote);
}

// Tracks are matched to cameras by name, and a name alone cannot tell these two apart. Both rows
// find the first "CamA", which is second in the result, so both show V2 and neither shows V3.
TEST_F(CameraSectionTest, TwoCamerasOfOneNameShowTheFirstTrackOfThatName)
{
    SessionModel& s = h.model();
    setSyncableSession(s, h.dir().path());
    s.setCameras({cameraOf("CamA", 1), cameraOf("CamA", 1)});
    refreshViews(section);
    s.setSteadyFirst(true);
    refreshViews(section);
    finishSync(h, resultWithTracks({"Other", "CamA", "CamA"}));
    EXPECT_EQ(videoBadges(section), (std::vector<QString>{"V2", "V2"}));
}

TEST_F(CameraSectionTest, BadgesAfterASyncOfMoreThanAHundredTracksFromThreeCamerasAreRightAndWhole)
{
    // The drone's one flight is V1; CamA's clips overlap into 99 lanes and
    // CamB's into 8, named as the sync names them: 108 video tracks.
    SessionModel& s = h.model();
    setSyncableSession(s, h.dir().path());
    // The clip counts do not produce the tracks here: the result is written by hand below. They
    // only give the cameras a plausible size.
    s.setCameras({cameraOf("CamA", 120), cameraOf("CamB", 9), cameraOf("Drone", 1)});
    s.setSteadyFirst(true);
    std::vector<std::string> tracks{"Drone"};
    // Drone is V1, CamA's 99 lanes follow as V2 to V100, and CamB's 8 lanes are V101 to V108. The
    // first lane of each camera therefore stands at V2 and V101, which are the places the badges
    // have to find.
    for (const auto& [camera, lanes] : {std::pair<std::string, int>{"CamA", 99}, {"CamB", 8}}) {
        // The first lane carries the bare camera name and later ones add a number, as in "CamA",
        // "CamA 2", "CamA 3". The bare name is the one that equals the camera's name.
        for (int lane = 1; lane <= lanes; ++lane)
            tracks.push_back(lane == 1 ? camera : camera + " " + std::to_string(lane));
    }
    // Guards the setup: 1 + 99 + 8 tracks. With another count the expected V101 and the width of
    // "V108" would no longer fit the result.
    ASSERT_EQ(tracks.size(), 108u);
    finishSync(h, resultWithTracks(tracks));
    refreshViews(section);
    // Fixes the width and gives the card the height it asks for at that width. The checks below
    // read positions and sizes, so the card also has to be shown and laid out before they run.
    section.resize(760, section.heightForWidth(760));
    section.show();
    settle();

    ASSERT_EQ(section.rows().size(), 3u);
    EXPECT_EQ(videoBadges(section), (std::vector<QString>{"V2", "V101", "V1"}));
    // One width for the card, wide enough for the highest track it can name,
    // and the names in one column clear of it.
    const QLabel& first = section.rows()[0]->videoBadge();
    const QFontMetrics metrics(first.font());
    // No row shows V108, since the highest badge is V101. The width is checked against the last
    // track of the result, so it has to come from the number of tracks and not from the texts in
    // view. contentsRect() leaves out the label's margins, which the text cannot use.
    EXPECT_GE(first.contentsRect().width(), metrics.horizontalAdvance(QStringLiteral("V108")));
    // The first row is the measure for the others. Equal badge widths and equal name positions
    // mean that the short "V1" takes as much room as "V101", which keeps the names in one column.
    for (CameraRow* row : section.rows()) {
        const QLabel& badge = row->videoBadge();
        EXPECT_EQ(badge.width(), first.width()) << badge.text().toStdString();
        EXPECT_GE(badge.contentsRect().width(), metrics.horizontalAdvance(badge.text())) << badge.text().toStdString();
        EXPECT_EQ(row->nameField().x(), section.rows()[0]->nameField().x()) << badge.text().toStdString();
        EXPECT_LE(badge.geometry().right(), row->nameField().geometry().left()) << badge.text().toStdString();
    }
    savePicture(section, QStringLiteral("session-camera-badges-108-tracks"));

    // The same sync with "Steady cameras first" off: the list's places, V1
    // to V3, at the usual width.
    s.setSteadyFirst(false);
    // The same 108 tracks are delivered again, so what differs from the first half is the ordering
    // option and not the result.
    finishSync(h, resultWithTracks(tracks));
    refreshViews(section);
    settle();
    EXPECT_EQ(videoBadges(section), (std::vector<QString>{"V1", "V2", "V3"}));
    // The badges were wider a moment ago, so this also checks that the card goes back to the usual
    // width and does not only grow.
    for (CameraRow* row : section.rows())
        EXPECT_EQ(row->videoBadge().width(), 26) << row->videoBadge().text().toStdString();
    savePicture(section, QStringLiteral("session-camera-badges-108-tracks-list-order"));
}

// Audio numbers run through the whole session: the master file first, then the other audio files,
// then the ticked cameras in list order. The test changes one ticked camera or file at a time and
// follows how the later numbers shift.
TEST_F(CameraSectionTest, TickingAudioTrackNumbersTheCameraAfterTheAudioFiles)
{
    SessionModel& s = h.model();
    SessionMaster rec;
    rec.name = "Rec";
    rec.url = "/shoot/Sound/Rec.wav";
    rec.reference = true;
    SessionMaster lav;
    lav.name = "Lav";
    lav.url = "/shoot/Sound/Lav.wav";
    // Stored before the files are added, so both rows have their info from the start and nothing
    // needs to be read from these paths.
    s.storeMasterInfo({{rec.url, {"10:00:00:00", "", ""}}, {lav.url, {"no timecode", "", ""}}});
    refreshViews(section);
    // The model's entry keeps the id of the local lav, which is used further down to switch off
    // that file's track.
    s.setMasters({rec, lav});
    refreshViews(section);
    s.setCameras({cameraOf("CamA", 1), cameraOf("CamB", 1, true), cameraOf("CamC", 1, true)});
    refreshViews(section);
    // The references are used to the end of the test. That works because ticking changes the rows
    // in place; adding or removing cameras in between could leave them dangling.
    CameraRow& a = *section.rows()[0];
    CameraRow& b = *section.rows()[1];
    CameraRow& c = *section.rows()[2];
    EXPECT_TRUE(a.audioBadge().isHidden());
    EXPECT_FALSE(a.audioTrackToggle().isChecked());
    // Rec is A1 and Lav A2. CamA is not ticked and takes no number, so CamB is the next with A3
    // and CamC follows with A4.
    EXPECT_EQ(b.audioBadge().text(), "A3");
    EXPECT_EQ(c.audioBadge().text(), "A4");
    EXPECT_EQ(inkOf(b.audioBadge()), Palette::amber());
    EXPECT_EQ(b.audioBadge().font().pixelSize(), 11);
    EXPECT_TRUE(b.audioBadge().font().bold());
    EXPECT_TRUE(b.audioBadge().font().fixedPitch());

    QTest::mouseClick(&a.audioTrackToggle(), Qt::LeftButton);
    refreshViews(section);
    EXPECT_EQ(s.cameras()[0].audioTrack, true);
    EXPECT_TRUE(a.audioTrackToggle().isChecked());
    EXPECT_FALSE(a.audioBadge().isHidden());
    // CamA comes first in the list, so it takes A3 and pushes the two after it up by one. Numbers
    // go by place in the list and not by when a camera was ticked.
    EXPECT_EQ(a.audioBadge().text(), "A3");
    EXPECT_EQ(b.audioBadge().text(), "A4");
    EXPECT_EQ(c.audioBadge().text(), "A5");

    // A file left out of the timeline moves the cameras' numbers down.
    s.setMasterTrack(lav.id, false);
    refreshViews(section);
    // With Lav out, Rec is the one audio file that is numbered, so the cameras start at A2 instead
    // of A3.
    EXPECT_EQ(a.audioBadge().text(), "A2");

    QTest::mouseClick(&b.audioTrackToggle(), Qt::LeftButton);
    refreshViews(section);
    // The untick is stored as an explicit false; an unset optional would not equal false and would
    // fail here.
    EXPECT_EQ(s.cameras()[1].audioTrack, false);
    EXPECT_TRUE(b.audioBadge().isHidden());
    // CamB's number is freed and not left as a gap: Rec A1, CamA A2, CamC A3.
    EXPECT_EQ(c.audioBadge().text(), "A3");
}

TEST_F(CameraSectionTest, RemovingTakesTheRowAway)
{
    SessionModel& s = h.model();
    s.setCameras({cameraOf("CamA", 2), cameraOf("CamB", 3)});
    refreshViews(section);
    // The clips are added up over all cameras: 2 + 3 = 5.
    EXPECT_EQ(section.header().subtitle(), "2 angles · 5 clips");
    // A QPointer for the row about to be removed, because it turns null when the row is destroyed.
    // The second row stays, so a plain pointer is enough for it.
    QPointer<CameraRow> first = section.rows()[0];
    CameraRow* second = section.rows()[1];
    QTest::mouseClick(&first->removeButton(), Qt::LeftButton);
    refreshViews(section);
    EXPECT_EQ(cameraNames(s), std::vector<QString>{"CamB"});
    // Compares pointers, so the remaining row has to be the same object as before and not a new
    // one made for the same camera.
    EXPECT_EQ(section.rows(), std::vector<CameraRow*>{second});
    EXPECT_EQ(section.header().subtitle(), "1 angle · 3 clips");
    EXPECT_FALSE(second->moveUpButton().isEnabled());
    settle();
    // The row left rows() at once, but it is destroyed only after the click on its own button has
    // finished, so this check has to come after settle().
    EXPECT_FALSE(first);

    QTest::mouseClick(&second->removeButton(), Qt::LeftButton);
    refreshViews(section);
    settle();
    // Removing the last camera has to lead back to the state of an empty session, with the drop
    // text shown and the checkbox and note hidden.
    EXPECT_TRUE(section.rows().empty());
    EXPECT_FALSE(section.emptyState().isHidden());
    EXPECT_TRUE(section.steadyFirstToggle().isHidden());
    EXPECT_TRUE(section.note().isHidden());
}

TEST_F(CameraSectionTest, WhileASyncRunsNothingOfTheRowsIsEditable)
{
    SessionModel& s = h.model();
    setSyncableSession(s, h.dir().path());
    // Three cameras, so that the middle row can move both ways. Its two move buttons are then
    // disabled by the sync alone and not by the ends of the list.
    s.setCameras({cameraOf("CamA", 1), cameraOf("CamB", 1), cameraOf("CamC", 1)});
    refreshViews(section);
    HeldSync sync(h, makeResult("Day", 1, 0));
    CameraRow& middle = *section.rows()[1];
    for (QWidget* control : std::vector<QWidget*>{&middle.audioTrackToggle(), &middle.moveUpButton(),
                                                  &middle.moveDownButton(), &middle.removeButton(),
                                                  &section.steadyFirstToggle()})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    // The name is locked through isEditable() while the field stays enabled: Qt takes the keyboard
    // focus away from a widget that is disabled.
    EXPECT_FALSE(middle.nameField().isEditable());
    EXPECT_TRUE(middle.nameField().isEnabled());
    sync.release();
    EXPECT_TRUE(middle.nameField().isEditable());
    // The same controls as above have to work again once the run is over, which also shows that it
    // was the sync that held them.
    for (QWidget* control : std::vector<QWidget*>{&middle.audioTrackToggle(), &middle.moveUpButton(),
                                                  &middle.moveDownButton(), &middle.removeButton(),
                                                  &section.steadyFirstToggle()})
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
}

} // namespace
} // namespace kn::test
