// The two audio cards: headings, empty states, rows with their badges, names,
// details and controls, the edits the controls make, and what rests while a
// sync runs.

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include "ui/widgets/PlainButton.h"

#include <gtest/gtest.h>

#include "ViewHarness.h"
#include "session/views/AudioRow.h"
#include "session/views/AudioSection.h"
#include "session/views/EmptyState.h"
#include "session/views/NameField.h"
#include "session/views/SectionHeader.h"
#include "ui/style/BigButton.h"
#include "ui/style/Palette.h"
#include "ui/style/SymbolView.h"
#include "ui/widgets/ClampedLabel.h"

namespace kn::test {
namespace {

namespace fs = std::filesystem;

// The badge text expected for a file that takes no track number. The badge loop further down also
// compares against it to choose which ink colour to expect.
const QString kEmDash = QString(QChar(0x2014));

// Both optionals stay unset unless given, and unset is a third state beside true and false: an
// unset track still counts as ticked in "Audio to sync", while false leaves the file out. The url
// is built from the name ("Rec" gives /shoot/Sound/Rec.wav), so the files of one test need
// different names, or setAudio would store one info over the other.
SessionMaster audioFile(const std::string& name, std::optional<bool> reference = std::nullopt,
                        std::optional<bool> track = std::nullopt)
{
    SessionMaster m;
    m.name = name;
    m.url = "/shoot/Sound/" + name + ".wav";
    m.reference = reference;
    m.track = track;
    return m;
}

// The three texts appear in this order in a row's details, after the file name. The first also
// decides the clock sentence of the master card and the help on the promote button.
MasterInfo timecodeInfo()
{
    return {QStringLiteral("10:00:00:00"), QStringLiteral("1.5 s"), QStringLiteral("2 ch")};
}

MasterInfo noTimecodeInfo()
{
    return {QStringLiteral("no timecode"), QStringLiteral("1.0 s"), QStringLiteral("mono")};
}

// Takes the names from the fields on screen, in the card's order. masterNames() gives the order of
// the model's one list instead, in which both cards' files are mixed, so the tests use the one or
// the other depending on which side they check.
std::vector<std::string> rowNames(const AudioSection& section)
{
    std::vector<std::string> out;
    for (AudioRow* row : section.rows())
        out.push_back(row->nameField().text().toStdString());
    return out;
}

// Puts both cards on one model, as an edit in one card can move a file to the other. A test writes
// to the model or clicks a control, calls refreshCards(), and then reads the cards.
class AudioSectionTest : public ::testing::Test {
protected:
    // GoogleTest calls SetUp() after the fixture's members are built, so both cards already exist
    // when the style is applied.
    void SetUp() override { useViewStyle(); }

    // The files with their info stored first, so nothing is read in the background.
    void setAudio(const std::vector<SessionMaster>& files, const std::map<std::string, MasterInfo>& infos)
    {
        // The tests name their infos by file name, but the model stores them by url, so they are
        // translated here. A file without an entry in infos is skipped, which is how a test gets a
        // row whose info has not arrived.
        std::map<fs::path, MasterInfo> byUrl;
        for (const SessionMaster& m : files)
            if (const auto it = infos.find(m.name); it != infos.end())
                byUrl[m.url] = it->second;
        h.model().storeMasterInfo(byUrl);
        h.model().setMasters(files);
        refreshCards();
    }

    // Refreshes both cards even when the edit was made in one: promoting, demoting or leaving out
    // a file changes the rows or numbers of the other card too.
    void refreshCards()
    {
        refreshViews(master);
        refreshViews(toSync);
    }

    // Members are built in this order and destroyed in reverse, so the model inside the harness
    // outlives the two cards that refer to it. Keep h first.
    SessionHarness h;
    // The flag picks the card's role: true shows the files marked as master audio, false shows the
    // rest.
    AudioSection master{h.model(), true};
    AudioSection toSync{h.model(), false};
};

TEST_F(AudioSectionTest, AnEmptySessionShowsTheDropTextsAndTheirHeadings)
{
    EXPECT_EQ(master.objectName(), "SessionView.masterSection");
    EXPECT_EQ(master.padding(), 16);
    EXPECT_EQ(master.header().title(), "Master audio");
    EXPECT_EQ(master.header().titleLabel().font().capitalization(), QFont::AllUppercase);
    // Letter spacing is a floating-point value, so it is compared with a tolerance and not for
    // equality.
    EXPECT_NEAR(master.header().titleLabel().font().letterSpacing(), 0.8, 0.01);
    EXPECT_EQ(master.header().titleLabel().font().pixelSize(), 13);
    EXPECT_EQ(inkOf(master.header().titleLabel()), Palette::textSecondary());
    EXPECT_EQ(master.header().symbol().symbol(), "scope");
    EXPECT_EQ(master.header().symbol().color(), Palette::amber());
    EXPECT_EQ(master.header().subtitle(), "the clock");
    EXPECT_EQ(master.header().subtitleLabel().font().pixelSize(), 12);
    EXPECT_EQ(inkOf(master.header().subtitleLabel()), Palette::textTertiary());

    // Ends the test here if there is no box, because the next line dereferences the pointer.
    ASSERT_TRUE(master.emptyState());
    EmptyState& empty = *master.emptyState();
    // isHidden() tells whether the widget itself was hidden, so it gives an answer for a card that
    // is not on screen. isVisible() would also be false merely because a parent is not shown.
    EXPECT_FALSE(empty.isHidden());
    EXPECT_EQ(empty.text(), "Drop the shoot folder. The recorder with embedded timecode (e.g. a jam-synced F6) is "
                            "picked as master audio: its timecode is the clock for everything.");
    EXPECT_EQ(empty.textLabel().font().pixelSize(), 13); // 12.5 rounded
    EXPECT_EQ(inkOf(empty.textLabel()), Palette::textSecondary());
    EXPECT_EQ(empty.strokeColor(), Palette::textTertiary());
    EXPECT_GE(empty.minimumHeight(), 130);
    EXPECT_EQ(empty.chooseButton().text(), "Choose…");
    EXPECT_EQ(empty.chooseButton().buttonStyle(), (BigButtonStyle{Palette::amber(), false}));
    EXPECT_TRUE(master.note().isHidden());

    EXPECT_EQ(toSync.objectName(), "SessionView.audioToSyncSection");
    EXPECT_EQ(toSync.header().title(), "Audio to sync");
    EXPECT_EQ(toSync.header().symbol().symbol(), "waveform");
    EXPECT_EQ(toSync.header().symbol().color(), Palette::amber());
    EXPECT_EQ(toSync.header().subtitle(), "0 files");
    // The cards announce emptiness differently: the master card has a box with a button, this one
    // a plain text. So emptyState() is null here and placeholder() is what has to exist.
    EXPECT_FALSE(toSync.emptyState());
    ASSERT_TRUE(toSync.placeholder());
    EXPECT_FALSE(toSync.placeholder()->isHidden());
    EXPECT_EQ(toSync.placeholder()->text(), "Other audio lands here: body-pack mics, a second recorder, "
                                            "front-of-house tracks, with or without timecode.");
    EXPECT_EQ(toSync.placeholder()->font().pixelSize(), 12);
    EXPECT_EQ(inkOf(*toSync.placeholder()), Palette::textSecondary());
    EXPECT_GE(toSync.placeholder()->minimumHeight(), 40);
    EXPECT_FALSE(toSync.findChild<BigButton*>()) << "the other-audio text has no button";
    EXPECT_TRUE(toSync.note().isHidden());
}

// Neither file has its reference set, so both belong to "Audio to sync". The master card stays
// empty but changes its text, because the session now has files that could be marked.
TEST_F(AudioSectionTest, FilesWithoutMasterAudioAllStandInAudioToSync)
{
    setAudio({audioFile("A"), audioFile("B")}, {{"A", noTimecodeInfo()}, {"B", noTimecodeInfo()}});
    refreshCards();
    EXPECT_TRUE(master.rows().empty());
    EXPECT_EQ(master.emptyState()->text(), "No master audio. Mark an audio file below as master audio (with or "
                                           "without timecode), or the longest recording is used as the sound "
                                           "reference.");
    // The box depends on the master card's own rows and not on whether the session has files.
    EXPECT_FALSE(master.emptyState()->isHidden());
    EXPECT_EQ(rowNames(toSync), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(toSync.header().subtitle(), "2 files");
    EXPECT_TRUE(toSync.placeholder()->isHidden());
    EXPECT_FALSE(toSync.note().isHidden());
    EXPECT_EQ(toSync.note().text(), "Lined up to the master audio by waveform (its own timecode only if there is "
                                    "too little shared sound). Untick “Audio track” to leave a file out of the "
                                    "timeline.");
    EXPECT_EQ(toSync.note().font().pixelSize(), 11);
    EXPECT_EQ(inkOf(toSync.note()), Palette::textTertiary());

    // Writing a shorter list checks the singular "1 file", against "2 files" above and "0 files"
    // in an empty session.
    setAudio({audioFile("A")}, {});
    refreshCards();
    EXPECT_EQ(toSync.header().subtitle(), "1 file");
}

// The four files cover the combinations that matter: a master file, one with its track explicitly
// on, one with it explicitly off, and one with nothing set. Mic is also given no info, which shows
// a row before its details have arrived.
TEST_F(AudioSectionTest, RowsShowBadgesNamesDetailsAndTheirCardsControls)
{
    setAudio({audioFile("Rec", true), audioFile("Boom", false, true), audioFile("Lav", std::nullopt, false),
              audioFile("Mic")},
             {{"Rec", timecodeInfo()}, {"Boom", noTimecodeInfo()}, {"Lav", noTimecodeInfo()}});
    refreshCards();
    // The rows are taken by index below, so a wrong count has to end the test before it reads past
    // the end of a vector.
    ASSERT_EQ(master.rows().size(), 1u);
    ASSERT_EQ(toSync.rows().size(), 3u);
    AudioRow& rec = *master.rows()[0];
    AudioRow& boom = *toSync.rows()[0];
    AudioRow& lav = *toSync.rows()[1];
    AudioRow& mic = *toSync.rows()[2];

    EXPECT_EQ(rec.fill(), Palette::withOpacity(Palette::amber(), 0.07));
    EXPECT_EQ(boom.fill(), Palette::withOpacity(Palette::bgRaised(), 0.5));

    // Badges: numbered in role order, the file left out gets a dash and no gap follows it.
    const std::vector<std::pair<AudioRow*, QString>> badges = {{&rec, "A1"}, {&boom, "A2"}, {&lav, kEmDash},
                                                               {&mic, "A3"}};
    // Numbers run on from the master card into the other one. Rec is A1 and Boom A2; Lav has its
    // track off and uses up no number, so Mic becomes A3 and not A4.
    for (const auto& [row, text] : badges) {
        EXPECT_EQ(row->badge().text(), text);
        EXPECT_EQ(inkOf(row->badge()), text == kEmDash ? Palette::textTertiary() : Palette::amber());
        EXPECT_EQ(row->badge().width(), 26);
        EXPECT_EQ(row->badge().font().pixelSize(), 12);
        EXPECT_TRUE(row->badge().font().bold());
        EXPECT_TRUE(row->badge().font().fixedPitch());
    }

    EXPECT_EQ(rec.nameField().placeholderText(), "Track name");
    EXPECT_EQ(rec.nameField().font().pixelSize(), 14);
    EXPECT_EQ(rec.nameField().textColor(), Palette::textPrimary());
    // A file without a track is marked twice, by the dash in its badge and by the dimmer ink of
    // its name.
    EXPECT_EQ(lav.nameField().textColor(), Palette::textSecondary());

    EXPECT_EQ(rec.details().text(), "Rec.wav  ·  10:00:00:00  ·  1.5 s  ·  2 ch");
    EXPECT_EQ(boom.details().text(), "Boom.wav  ·  no timecode  ·  1.0 s  ·  mono");
    EXPECT_EQ(mic.details().text(), "Mic.wav"); // still being read
    EXPECT_EQ(rec.details().font().pixelSize(), 11);
    EXPECT_EQ(rec.details().color(), Palette::textSecondary());

    EXPECT_EQ(master.note().text(), "Its timecode is the clock for the whole timeline. Everything else is lined up "
                                    "to it by waveform.");
    EXPECT_FALSE(master.note().isHidden());
    EXPECT_EQ(master.note().font().pixelSize(), 11);
    EXPECT_EQ(inkOf(master.note()), Palette::textTertiary());
    EXPECT_TRUE(master.emptyState()->isHidden());

    // The master row demotes; it has no checkbox and no promote.
    ASSERT_TRUE(rec.demoteButton());
    EXPECT_EQ(rec.demoteButton()->symbol(), "arrow.down.circle");
    EXPECT_EQ(rec.demoteButton()->toolTip(), "Not master audio: move it to Audio to sync");
    EXPECT_FALSE(rec.audioTrackToggle());
    EXPECT_FALSE(rec.promoteButton());

    // The other rows tick their track and promote, with the help for their timecode.
    ASSERT_TRUE(boom.audioTrackToggle() && boom.promoteButton());
    EXPECT_FALSE(boom.demoteButton());
    QCheckBox& tick = *boom.audioTrackToggle();
    EXPECT_EQ(tick.text(), "Audio track");
    EXPECT_EQ(tick.font().pixelSize(), 11);
    EXPECT_EQ(inkOf(tick), Palette::textSecondary());
    EXPECT_EQ(tick.toolTip(), "Give this file a track in the timeline. Unticked, it is left out.");
    EXPECT_TRUE(tick.isChecked());
    EXPECT_FALSE(lav.audioTrackToggle()->isChecked());
    // Mic's track was never set, and the box is still ticked: for an audio file, unset means that
    // it gets a track. For a camera it is the other way round.
    EXPECT_TRUE(mic.audioTrackToggle()->isChecked());
    EXPECT_EQ(boom.promoteButton()->symbol(), "arrow.up.circle");
    EXPECT_EQ(boom.promoteButton()->toolTip(), "Make it master audio without timecode: its sound becomes the clock "
                                               "and everything is synced to it by waveform only");
    // Mic's info is not known yet, and it gets the help for a file with timecode. The waveform
    // wording needs a stored "no timecode", as Boom has.
    EXPECT_EQ(mic.promoteButton()->toolTip(), "Make it master audio: its timecode becomes the clock (for a recorder "
                                              "that was jam-synced)");

    const std::vector<std::pair<PlainButton*, std::pair<QString, QString>>> order = {
        {&rec.moveUpButton(), {"chevron.up", "Move up"}},
        {&rec.moveDownButton(), {"chevron.down", "Move down"}},
        {&rec.removeButton(), {"xmark", "Remove"}},
    };
    for (const auto& [button, texts] : order) {
        EXPECT_EQ(button->symbol(), texts.first);
        EXPECT_EQ(button->toolTip(), texts.second);
    }
    for (PlainButton* button : {rec.demoteButton(), boom.promoteButton(), &rec.moveUpButton(),
                                &rec.moveDownButton(), &rec.removeButton()})
        EXPECT_EQ(button->color(), Palette::textSecondary());
    // The only master row cannot move; the first and last of a card cannot move past its ends.
    EXPECT_FALSE(rec.moveUpButton().isEnabled());
    // Moving counts within a card. Rec is the first of four files in the model's list, but with no
    // other master file it has nowhere to go.
    EXPECT_FALSE(rec.moveDownButton().isEnabled());
    EXPECT_TRUE(rec.removeButton().isEnabled());
    // Boom is second in the model's list but first in its card, so it cannot move up past Rec.
    EXPECT_FALSE(boom.moveUpButton().isEnabled());
    EXPECT_TRUE(boom.moveDownButton().isEnabled());
    EXPECT_TRUE(lav.moveUpButton().isEnabled());
    EXPECT_TRUE(lav.moveDownButton().isEnabled());
    EXPECT_TRUE(mic.moveUpButton().isEnabled());
    EXPECT_FALSE(mic.moveDownButton().isEnabled());
}

// The clock sentence follows the stored info of the master file: the text "no timecode" switches
// it from the timecode wording to the sound wording.
TEST_F(AudioSectionTest, MasterAudioWithoutTimecodeSaysItsSoundIsTheClock)
{
    setAudio({audioFile("Zoom", true)}, {{"Zoom", noTimecodeInfo()}});
    refreshCards();
    EXPECT_EQ(master.note().text(), "No timecode: its sound is the clock. Everything else is lined up to it by "
                                    "waveform only; clips without shared sound cannot be placed.");
    EXPECT_EQ(master.rows()[0]->details().text(), "Zoom.wav  ·  no timecode  ·  1.0 s  ·  mono");
    // A master audio file without a track: a dash, and no checkbox to change it here.
    setAudio({audioFile("Zoom", true, false)}, {});
    refreshCards();
    // Role and track are independent. With its track off the file is still the row of the master
    // card, but it takes no number.
    EXPECT_EQ(master.rows()[0]->badge().text(), kEmDash);
}

TEST_F(AudioSectionTest, TextsThatComeAfterTheirFilesChangeTheClockSentenceAndTheRow)
{
    setAudio({audioFile("Zoom", true)}, {});
    // With no info stored the card assumes timecode, so this is the sentence shown until the file
    // turns out to have none.
    EXPECT_EQ(master.note().text(), "Its timecode is the clock for the whole timeline. Everything else is lined up "
                                    "to it by waveform.");
    // Read in the background, as for a list written directly: nothing else changes.
    h.model().storeMasterInfo({{h.model().masters().front().url, noTimecodeInfo()}});
    // The list of files is not written again here, so the new sentence and details can come only
    // from the stored info.
    refreshCards();
    EXPECT_EQ(master.note().text(), "No timecode: its sound is the clock. Everything else is lined up to it by "
                                    "waveform only; clips without shared sound cannot be placed.");
    EXPECT_EQ(master.rows()[0]->details().text(), "Zoom.wav  ·  no timecode  ·  1.0 s  ·  mono");
}

// The master file R stands between A and B in the model's list, though A and B are neighbours in
// their card. This catches a move that works on list positions instead of the card's order.
TEST_F(AudioSectionTest, MovingKeepsTheRowsAndFollowsTheGroups)
{
    setAudio({audioFile("A", false), audioFile("R", true), audioFile("B", false)}, {});
    refreshCards();
    // The pointers are kept across the moves so that the later comparisons check the row objects
    // themselves and not just their names.
    AudioRow* a = toSync.rows()[0];
    AudioRow* b = toSync.rows()[1];
    QTest::mouseClick(&b->moveUpButton(), Qt::LeftButton);
    refreshCards();
    // B trades places with A, the file above it in its card, and R keeps the middle: A, R, B
    // becomes B, R, A. Swapping with the neighbour in the list would give A, B, R, and the card
    // would look unchanged.
    EXPECT_EQ(masterNames(h.model()), (std::vector<std::string>{"B", "R", "A"}));
    EXPECT_EQ(toSync.rows(), (std::vector<AudioRow*>{b, a})) << "rows are moved, not made anew";
    // The buttons follow the row's new place: b is now first and a last, so the blocked ends have
    // changed over.
    EXPECT_FALSE(b->moveUpButton().isEnabled());
    EXPECT_TRUE(a->moveUpButton().isEnabled());
    EXPECT_FALSE(a->moveDownButton().isEnabled());

    // The opposite move on the same row object has to restore the list exactly, again across R.
    QTest::mouseClick(&b->moveDownButton(), Qt::LeftButton);
    refreshCards();
    EXPECT_EQ(masterNames(h.model()), (std::vector<std::string>{"A", "R", "B"}));
    EXPECT_EQ(toSync.rows(), (std::vector<AudioRow*>{a, b}));
    settle();
}

TEST_F(AudioSectionTest, RolesTrackAndRemovalGoThroughTheModel)
{
    setAudio({audioFile("Rec", true), audioFile("Boom"), audioFile("Lav")},
             {{"Rec", timecodeInfo()}, {"Boom", timecodeInfo()}, {"Lav", timecodeInfo()}});
    refreshCards();
    SessionModel& s = h.model();

    // Unticking leaves the file out: its badge turns to a dash, the next file moves up.
    AudioRow* boom = toSync.rows()[0];
    QTest::mouseClick(boom->audioTrackToggle(), Qt::LeftButton);
    refreshCards();
    // track is an optional that was unset before the click. An unset optional does not equal
    // false, so this passes only if the untick was written down explicitly.
    EXPECT_EQ(s.masters()[1].track, false);
    EXPECT_EQ(boom->badge().text(), kEmDash);
    // Lav was A3 while Boom still had its track. With Boom left out, it takes the number that
    // follows Rec's A1.
    EXPECT_EQ(toSync.rows()[1]->badge().text(), "A2");
    EXPECT_EQ(boom->nameField().textColor(), Palette::textSecondary());

    // Promoting moves the file into "Master audio".
    QTest::mouseClick(toSync.rows()[1]->promoteButton(), Qt::LeftButton);
    refreshCards();
    settle();
    // Lav comes after Rec because each card keeps the order of the model's list, which is Rec,
    // Boom, Lav.
    EXPECT_EQ(rowNames(master), (std::vector<std::string>{"Rec", "Lav"}));
    EXPECT_EQ(rowNames(toSync), (std::vector<std::string>{"Boom"}));
    EXPECT_EQ(toSync.header().subtitle(), "1 file");
    // With two master rows the first can move down, which it cannot do while it is alone in the
    // card.
    EXPECT_TRUE(master.rows()[0]->moveDownButton().isEnabled());

    // Demoting moves it back.
    QTest::mouseClick(master.rows()[1]->demoteButton(), Qt::LeftButton);
    refreshCards();
    settle();
    EXPECT_EQ(rowNames(master), (std::vector<std::string>{"Rec"}));
    EXPECT_EQ(rowNames(toSync), (std::vector<std::string>{"Boom", "Lav"}));

    // Removing takes the row away once the click is over.
    QPointer<AudioRow> gone = toSync.rows()[0];
    QTest::mouseClick(&gone->removeButton(), Qt::LeftButton);
    refreshCards();
    EXPECT_EQ(masterNames(s), (std::vector<std::string>{"Rec", "Lav"}));
    // The row has left rows() already, although the object itself may live a little longer.
    // Destroying it inside its own button's click would delete the button while it is still
    // handling the signal.
    EXPECT_EQ(rowNames(toSync), (std::vector<std::string>{"Lav"}));
    settle();
    // QPointer turns null when its object is destroyed, so the deletion can be checked without
    // touching a dangling pointer.
    EXPECT_FALSE(gone);
    // Counts the actual child widgets, so a row that was dropped from rows() but left behind in
    // the card would be noticed.
    EXPECT_EQ(toSync.findChildren<AudioRow*>().size(), 1u);
}

TEST_F(AudioSectionTest, ChooseInTheEmptyBoxOpensTheSamePanelAsAdd)
{
    std::vector<QString> messages;
    // Takes the place of the file panel: it records the message and returns no choice, as if the
    // panel had been closed without picking anything.
    h.model().desktop().openPanel = [&](const QString& message) -> std::optional<std::vector<fs::path>> {
        messages.push_back(message);
        return std::nullopt;
    };
    QTest::mouseClick(&master.emptyState()->chooseButton(), Qt::LeftButton);
    refreshCards();
    // Comparing the whole vector also checks that one click opened the panel exactly once.
    EXPECT_EQ(messages, std::vector<QString>{"Choose the shoot folder, master WAV files, or camera folders"});
    EXPECT_TRUE(h.model().masters().empty());
}

TEST_F(AudioSectionTest, WhileASyncRunsOnlyChooseStaysUsable)
{
    // The session is prepared first and the audio written after it, so the cards hold exactly the
    // three files named below.
    setSyncableSession(h.model(), h.dir().path());
    setAudio({audioFile("Rec", true), audioFile("A"), audioFile("B")},
             {{"Rec", timecodeInfo()}, {"A", timecodeInfo()}, {"B", timecodeInfo()}});
    refreshCards();
    // Keeps the sync running until release() is called, so the controls can be checked in the
    // middle of the run.
    HeldSync sync(h, makeResult("Day", 1, 0));
    AudioRow& rec = *master.rows()[0];
    AudioRow& a = *toSync.rows()[0];
    // Rec's move buttons are left out because a lone master row cannot move in any case. For A,
    // the first row of its card, the same holds for moving up; moving down is what the sync alone
    // prevents.
    for (QWidget* control : std::vector<QWidget*>{rec.demoteButton(), &rec.removeButton(), a.audioTrackToggle(),
                                                  a.promoteButton(), &a.moveUpButton(), &a.moveDownButton(),
                                                  &a.removeButton()})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    // The names take no edits, but their fields stay enabled, so one that
    // holds the keyboard focus keeps it.
    for (AudioRow* row : {&rec, &a}) {
        EXPECT_FALSE(row->nameField().isEditable());
        EXPECT_TRUE(row->nameField().isEnabled());
    }

    // With no master audio left the empty box is back, and its button works during the run.
    h.model().setReference(rec.id(), false);
    // The role was changed directly in the model, as the demote button is disabled during the run.
    // Rec's row has left the master card, so the reference rec must not be used from here on.
    refreshCards();
    EXPECT_FALSE(master.emptyState()->isHidden());
    EXPECT_TRUE(master.emptyState()->chooseButton().isEnabled());

    // No refresh follows, so the checks below also need the cards to catch up by the time
    // release() returns. The reference a is still good because its file stayed in its card, and it
    // can move down because B comes after it.
    sync.release();
    EXPECT_TRUE(a.moveDownButton().isEnabled());
    EXPECT_TRUE(a.promoteButton()->isEnabled());
    EXPECT_TRUE(a.nameField().isEditable());
}

} // namespace
} // namespace kn::test
