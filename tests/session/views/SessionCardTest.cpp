// The session card: the shoot's name, the "Timecode from" menu and its
// items, "Add…" and "Clear", and what rests while a sync runs.

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "ViewHarness.h"
#include "session/views/NameField.h"
#include "session/views/SessionCard.h"
#include "ui/style/BigButton.h"
#include "ui/style/Palette.h"

namespace kn::test {
namespace {

namespace fs = std::filesystem;

// The menu as the user sees it: item texts, "--" for a divider.
std::vector<QString> menuTexts(const QComboBox& picker)
{
    std::vector<QString> out;
    for (int i = 0; i < picker.count(); ++i) {
        const bool divider = picker.itemData(i, Qt::AccessibleDescriptionRole).toString() ==
                             QLatin1String("separator");
        out.push_back(divider ? QStringLiteral("--") : picker.itemText(i));
    }
    return out;
}

SessionMaster audioFile(const std::string& name, std::optional<bool> reference = std::nullopt)
{
    SessionMaster m;
    m.name = name;
    m.url = "/shoot/Sound/" + name + ".wav";
    m.reference = reference;
    return m;
}

SessionCamera cameraOf(const std::string& name, int clips)
{
    SessionCamera c;
    c.name = name;
    c.folder = "/shoot/" + name;
    for (int i = 0; i < clips; ++i)
        c.clips.push_back(c.folder / ("C" + std::to_string(i) + ".mov"));
    return c;
}

class SessionCardTest : public ::testing::Test {
protected:
    void SetUp() override { useViewStyle(); }

    SessionHarness h;
};

TEST_F(SessionCardTest, AnEmptySessionOffersAddAndTheFixedItems)
{
    SessionCard card(h.model());
    EXPECT_TRUE(card.addButton().isEnabled());
    EXPECT_FALSE(card.clearButton().isEnabled());
    EXPECT_EQ(menuTexts(card.clockPicker()), (std::vector<QString>{"Master audio", "--", "--",
                                                                  "Start at 01:00:00:00", "Start at 00:00:00:00"}));
    EXPECT_EQ(card.clockPicker().currentText(), "Master audio");

    // A name alone cannot be cleared from here.
    h.model().setName(QStringLiteral("Day 1"));
    refreshViews(card);
    EXPECT_EQ(card.shootName().text(), "Day 1");
    EXPECT_FALSE(card.clearButton().isEnabled());
}

TEST_F(SessionCardTest, ShowsItsTextsInTheirFontsAndColours)
{
    SessionCard card(h.model());
    EXPECT_EQ(card.padding(), 14);
    auto* title = named<QLabel>(card, "SessionView.sessionTitle");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), "Session");
    EXPECT_EQ(title->font().pixelSize(), 13);
    EXPECT_TRUE(title->font().bold());
    EXPECT_EQ(inkOf(*title), Palette::textSecondary());

    NameField& name = card.shootName();
    EXPECT_EQ(name.placeholderText(), "Name of the shoot");
    EXPECT_EQ(name.font().pixelSize(), 16);
    EXPECT_TRUE(name.font().bold());
    EXPECT_EQ(name.fill(), Palette::withOpacity(Palette::bgDeep(), 0.6));
    EXPECT_EQ(name.textColor(), Palette::textPrimary());
    EXPECT_EQ(name.textMargins(), QMargins(10, 6, 10, 6));

    auto* label = named<QLabel>(card, "SessionView.clockLabel");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "Timecode from");
    EXPECT_EQ(label->font().pixelSize(), 12);
    EXPECT_EQ(card.clockPicker().font().pixelSize(), 12);
    EXPECT_TRUE(card.clockPicker().toolTip().startsWith(
        "Which timecode the timeline shows. The sync itself is always by sound, so a camera with a poor clock is "
        "fine: its clips simply land on their own timecode. Master audio: its timecode (without one, camera LTC "
        "that agrees with the sound). Start at…: the first item lands exactly there."));

    EXPECT_EQ(card.addButton().label(), (IconLabel{"Add…", "plus"}));
    EXPECT_EQ(card.addButton().buttonStyle(), (BigButtonStyle{Palette::amber(), false}));
    EXPECT_EQ(card.clearButton().label(), (IconLabel{"Clear", "xmark"}));
    EXPECT_EQ(card.clearButton().buttonStyle(), (BigButtonStyle{Palette::amber(), false}));
}

TEST_F(SessionCardTest, ListsAudioWithUsableTimecodeAndEveryCamera)
{
    SessionModel& s = h.model();
    const SessionMaster master = audioFile("Rec", true);
    const SessionMaster withTC = audioFile("Boom");
    const SessionMaster noTC = audioFile("Lav");
    const SessionMaster unread = audioFile("Mic2", false);
    const SessionMaster broken = audioFile("Broken");
    s.storeMasterInfo({{master.url, {"10:00:00:00", "1.0 s", "mono"}},
                       {withTC.url, {"10:00:05:00", "1.0 s", "mono"}},
                       {noTC.url, {"no timecode", "1.0 s", "mono"}},
                       {broken.url, {"can't read", "", ""}}});
    SessionCard card(s);
    s.setMasters({withTC, master, noTC, unread, broken});
    s.setCameras({cameraOf("CamB", 2), cameraOf("Spare", 0), cameraOf("CamA", 1)});
    refreshViews(card);

    EXPECT_EQ(menuTexts(card.clockPicker()),
              (std::vector<QString>{"Master audio", "--", "Audio: Boom", "Audio: Mic2", "Camera: CamB",
                                    "Camera: Spare", "Camera: CamA", "--", "Start at 01:00:00:00",
                                    "Start at 00:00:00:00"}));
    // Each item carries its choice.
    ASSERT_EQ(card.items().size(), static_cast<size_t>(card.clockPicker().count()));
    EXPECT_EQ(card.items()[2].tag, ClockChoice::audio(withTC.id));
    EXPECT_EQ(card.items()[3].tag, ClockChoice::audio(unread.id));
    EXPECT_EQ(card.items()[4].tag, ClockChoice::camera(s.cameras()[0].id));
    EXPECT_EQ(card.items()[8].tag, ClockChoice::oneHour());
    EXPECT_EQ(card.items()[9].tag, ClockChoice::zero());

    // The info of the file being read arrives and says it has no timecode: its item goes.
    s.storeMasterInfo({{unread.url, {"no timecode", "1.0 s", "mono"}}});
    refreshViews(card);
    EXPECT_EQ(card.clockPicker().itemText(3), "Camera: CamB");
    // Made master audio, a file is no item of its own.
    s.setReference(withTC.id, true);
    refreshViews(card);
    EXPECT_EQ(card.clockPicker().itemText(2), "Camera: CamB");
}

TEST_F(SessionCardTest, ChoosingAnItemSetsTheClockOnlyWhenItChanges)
{
    SessionModel& s = h.model();
    setSyncableSession(s, h.dir().path());
    SessionCard card(s);
    finishSync(h, makeResult("Day", 1, 0));
    ASSERT_EQ(s.phase(), SessionModel::Phase::done);

    // Keys move through the menu as a click would choose; dividers are passed over.
    QComboBox& picker = card.clockPicker();
    QTest::keyClick(&picker, Qt::Key_End);
    refreshViews(card);
    EXPECT_EQ(s.clock(), ClockChoice::zero());
    EXPECT_EQ(picker.currentText(), "Start at 00:00:00:00");
    EXPECT_EQ(s.phase(), SessionModel::Phase::setup);
    EXPECT_FALSE(s.result());

    finishSync(h, makeResult("Day", 1, 0));
    // The same item again changes nothing.
    Q_EMIT picker.activated(picker.currentIndex());
    EXPECT_EQ(s.phase(), SessionModel::Phase::done);
    QTest::keyClick(&picker, Qt::Key_Up);
    refreshViews(card);
    EXPECT_EQ(s.clock(), ClockChoice::oneHour());
    EXPECT_EQ(picker.currentText(), "Start at 01:00:00:00");
    EXPECT_EQ(s.phase(), SessionModel::Phase::setup);

    // The wheel passes over the menu: scrolling the window never changes the clock.
    QWheelEvent wheel(QPointF(5, 5), picker.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&picker, &wheel);
    refreshViews(card);
    EXPECT_FALSE(wheel.isAccepted());
    EXPECT_EQ(s.clock(), ClockChoice::oneHour());
    EXPECT_EQ(picker.currentText(), "Start at 01:00:00:00");
}

TEST_F(SessionCardTest, TheMenuOpensAsAListWideEnoughForItsLongestItem)
{
    // More files than the list shows at once, one with a long name.
    SessionModel& s = h.model();
    std::vector<SessionMaster> masters{audioFile("Boom", true)};
    for (int i = 1; i <= 30; ++i)
        masters.push_back(audioFile(i == 17 ? "Lavalier of the bride's father, second take" : "Lav " + std::to_string(i)));
    s.setMasters(masters);
    SessionCard card(s);
    card.resize(1100, card.sizeHint().height());
    card.show();
    refreshViews(card);
    QComboBox& picker = card.clockPicker();
    ASSERT_EQ(picker.count(), 35);

    picker.showPopup();
    QAbstractItemView& list = *picker.view();
    ASSERT_TRUE(list.isVisible());
    // Opened as a list of rows of one height, a few of them in sight.
    const int rowHeight = list.visualRect(list.model()->index(0, 0)).height();
    EXPECT_EQ(list.visualRect(list.model()->index(1, 0)).height(), rowHeight) << "a divider is a row too";
    EXPECT_LT(list.viewport()->height(), 20 * rowHeight);
    // The longest text is whole beside the scroll bar.
    const int longest = 18; // Master audio, a divider, Lav 1 ... Lav 16, then the long one
    ASSERT_EQ(picker.itemText(longest), QStringLiteral("Audio: Lavalier of the bride's father, second take"));
    const QRect row = list.visualRect(list.model()->index(longest, 0));
    EXPECT_GE(std::min(row.width(), list.viewport()->width()),
              QFontMetrics(list.font()).horizontalAdvance(picker.itemText(longest)) + 6);
    savePicture(*list.window(), QStringLiteral("session-clock-list-open"));

    // Chosen from the list with the keys, as from the menu.
    list.setCurrentIndex(list.model()->index(longest, 0));
    QTest::keyClick(&list, Qt::Key_Return);
    refreshViews(card);
    EXPECT_FALSE(list.isVisible());
    EXPECT_EQ(s.clock(), ClockChoice::audio(masters[17].id));
    EXPECT_EQ(picker.currentText(), QStringLiteral("Audio: Lavalier of the bride's father, second take"));
}

TEST_F(SessionCardTest, ARenamedCameraKeepsItsItemAndTheChoice)
{
    SessionModel& s = h.model();
    SessionCard card(s);
    s.setCameras({cameraOf("CamA", 1), cameraOf("CamB", 1)});
    refreshViews(card);
    const Uuid camB = s.cameras()[1].id;
    s.setClock(ClockChoice::camera(camB));
    refreshViews(card);
    EXPECT_EQ(card.clockPicker().currentText(), "Camera: CamB");

    auto cameras = s.cameras();
    cameras[1].name = "Wide";
    s.setCameras(cameras);
    refreshViews(card);
    EXPECT_EQ(card.clockPicker().currentText(), "Camera: Wide");
    EXPECT_EQ(card.items()[static_cast<size_t>(card.clockPicker().currentIndex())].tag, ClockChoice::camera(camB));

    // A clock no item names (a file to sync without timecode, set directly)
    // shows no choice; once the model turns it back, "Master audio" shows.
    const SessionMaster lav = audioFile("Lav");
    s.storeMasterInfo({{lav.url, {"no timecode", "", ""}}});
    refreshViews(card);
    s.setMasters({lav});
    refreshViews(card);
    s.setClock(ClockChoice::audio(lav.id));
    refreshViews(card);
    EXPECT_EQ(card.clockPicker().currentIndex(), -1);
    s.setReference(lav.id, true);
    refreshViews(card);
    EXPECT_EQ(s.clock(), ClockChoice::master());
    EXPECT_EQ(card.clockPicker().currentText(), "Master audio");
}

TEST_F(SessionCardTest, TypingTheNameWritesItAtOnce)
{
    SessionCard card(h.model());
    QTest::keyClicks(&card.shootName(), "Day 2");
    refreshViews(card);
    EXPECT_EQ(h.model().name(), "Day 2");
    // The model's name comes back into the field; a different one replaces it.
    h.model().setName(QStringLiteral("Other"));
    refreshViews(card);
    EXPECT_EQ(card.shootName().text(), "Other");
}

TEST_F(SessionCardTest, AddOpensThePanelAndClearEmptiesTheSession)
{
    SessionModel& s = h.model();
    SessionCard card(s);
    std::vector<QString> messages;
    const fs::path wav = writeTestWav(h.dir() / "Shoot" / "Sound" / "T1.wav", TestWav{});
    touch(h.dir() / "Shoot" / "CamA" / "C001.mov");
    s.desktop().openPanel = [&](const QString& message) -> std::optional<std::vector<fs::path>> {
        messages.push_back(message);
        return std::vector<fs::path>{h.dir() / "Shoot"};
    };
    QTest::mouseClick(&card.addButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForIntake(s));
    refreshViews(card);
    EXPECT_EQ(messages, std::vector<QString>{"Choose the shoot folder, master WAV files, or camera folders"});
    EXPECT_EQ(s.masters().size(), 1u);
    EXPECT_EQ(s.cameras().size(), 1u);
    EXPECT_EQ(card.shootName().text(), "Shoot");
    EXPECT_TRUE(card.clearButton().isEnabled());

    s.setClock(ClockChoice::camera(s.cameras()[0].id));
    refreshViews(card);
    QTest::mouseClick(&card.clearButton(), Qt::LeftButton);
    refreshViews(card);
    EXPECT_TRUE(s.masters().empty());
    EXPECT_TRUE(s.cameras().empty());
    EXPECT_EQ(card.shootName().text(), "");
    EXPECT_FALSE(card.clearButton().isEnabled());
    EXPECT_EQ(s.clock(), ClockChoice::master());
    EXPECT_EQ(card.clockPicker().count(), 5);
    settle();
}

TEST_F(SessionCardTest, OnlyTheNameStaysEditableWhileASyncRuns)
{
    SessionModel& s = h.model();
    setSyncableSession(s, h.dir().path());
    SessionCard card(s);
    EXPECT_TRUE(card.clockPicker().isEnabled());
    EXPECT_TRUE(card.clearButton().isEnabled());
    {
        HeldSync sync(h, makeResult("Day", 1, 0));
        EXPECT_FALSE(card.clockPicker().isEnabled());
        EXPECT_FALSE(card.addButton().isEnabled());
        EXPECT_FALSE(card.clearButton().isEnabled());
        EXPECT_TRUE(card.shootName().isEnabled());
        QTest::keyClicks(&card.shootName(), "X");
        refreshViews(card);
        EXPECT_EQ(s.name(), "X");
        EXPECT_EQ(s.phase(), SessionModel::Phase::running);
    }
    EXPECT_EQ(s.phase(), SessionModel::Phase::done);
    EXPECT_TRUE(card.clockPicker().isEnabled());
    EXPECT_TRUE(card.addButton().isEnabled());
    EXPECT_TRUE(card.clearButton().isEnabled());
}

} // namespace
} // namespace kn::test
