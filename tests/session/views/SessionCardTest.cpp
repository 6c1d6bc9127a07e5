// The session card: the shoot's name, the "Timecode from" menu and its
// items, "Add…" and "Clear", and what rests while a sync runs.

#include <algorithm>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QStyleOptionViewItem>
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
        // QComboBox marks a divider only by this accessible description, so the role is read here;
        // a divider's own item text would not tell it from an item with an empty name.
        const bool divider = picker.itemData(i, Qt::AccessibleDescriptionRole).toString() ==
                             QLatin1String("separator");
        out.push_back(divider ? QStringLiteral("--") : picker.itemText(i));
    }
    return out;
}

// Only fills the fields: nothing is written at the path, so tests that use it work on the model's
// data and not on a real recording. Left out, reference stays unset, which is a third state beside
// true and false. The id is not set here, so a test that needs it keeps the returned value and
// reads the id from there.
SessionMaster audioFile(const std::string& name, std::optional<bool> reference = std::nullopt)
{
    SessionMaster m;
    m.name = name;
    m.url = "/shoot/Sound/" + name + ".wav";
    m.reference = reference;
    return m;
}

// cameraOf("CamB", 2) gives /shoot/CamB with the clips C0.mov and C1.mov, none of them on disk.
// With 0 clips the camera is still a camera, just with an empty list.
SessionCamera cameraOf(const std::string& name, int clips)
{
    SessionCamera c;
    c.name = name;
    c.folder = "/shoot/" + name;
    for (int i = 0; i < clips; ++i)
        c.clips.push_back(c.folder / ("C" + std::to_string(i) + ".mov"));
    return c;
}

// Each test gets its own harness and so starts from an empty session. The card is no member: a
// test makes it as a local, after the model has what the test wants at the start, and it is
// destroyed before the harness whose model it shows.
class SessionCardTest : public ::testing::Test {
protected:
    void SetUp() override { useViewStyle(); }

    SessionHarness h;
};

// The card is read straight after its construction here, so the constructor itself has to fill the
// menu and set the buttons. Later changes to the model are read only after refreshViews.
TEST_F(SessionCardTest, AnEmptySessionOffersAddAndTheFixedItems)
{
    SessionCard card(h.model());
    EXPECT_TRUE(card.addButton().isEnabled());
    EXPECT_FALSE(card.clearButton().isEnabled());
    // With no audio and no camera the middle group is empty and the two dividers stand next to
    // each other. That makes five rows, the count the Clear test expects again once the session
    // has been emptied.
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
    // An assertion that ends the test, since the pointer is used in the lines that follow.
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
    // Only the beginning of the tooltip is compared; whatever text follows it is left open.
    EXPECT_TRUE(card.clockPicker().toolTip().startsWith(
        "Which timecode the timeline shows. The sync itself is always by sound, so a camera with a poor clock is "
        "fine: its clips simply land on their own timecode. Master audio: its timecode (without one, camera LTC "
        "that agrees with the sound). Start at…: the first item lands exactly there."));

    EXPECT_EQ(card.addButton().label(), (IconLabel{"Add…", "plus"}));
    EXPECT_EQ(card.addButton().buttonStyle(), (BigButtonStyle{Palette::amber(), false}));
    EXPECT_EQ(card.clearButton().label(), (IconLabel{"Clear", "xmark"}));
    EXPECT_EQ(card.clearButton().buttonStyle(), (BigButtonStyle{Palette::amber(), false}));
}

// Five files go in and two get an item. Rec is master audio and stands behind the first item,
// Lav's info says it has no timecode, and Broken could not be read. Boom has a timecode. Mic2 has
// no info yet and is listed until its info says otherwise. Cameras are listed whatever they hold,
// so Spare is there with no clips.
TEST_F(SessionCardTest, ListsAudioWithUsableTimecodeAndEveryCamera)
{
    SessionModel& s = h.model();
    const SessionMaster master = audioFile("Rec", true);
    const SessionMaster withTC = audioFile("Boom");
    const SessionMaster noTC = audioFile("Lav");
    const SessionMaster unread = audioFile("Mic2", false);
    const SessionMaster broken = audioFile("Broken");
    // Info is stored by the file's url, so it can be there before the files are. Mic2 is left out
    // on purpose: it plays the file whose info is still to come.
    s.storeMasterInfo({{master.url, {"10:00:00:00", "1.0 s", "mono"}},
                       {withTC.url, {"10:00:05:00", "1.0 s", "mono"}},
                       {noTC.url, {"no timecode", "1.0 s", "mono"}},
                       {broken.url, {"can't read", "", ""}}});
    SessionCard card(s);
    // Boom is put before Rec, and the cameras are out of alphabetical order, so the expected menu
    // shows that items keep the order of the session's lists and are not sorted.
    s.setMasters({withTC, master, noTC, unread, broken});
    s.setCameras({cameraOf("CamB", 2), cameraOf("Spare", 0), cameraOf("CamA", 1)});
    refreshViews(card);

    EXPECT_EQ(menuTexts(card.clockPicker()),
              (std::vector<QString>{"Master audio", "--", "Audio: Boom", "Audio: Mic2", "Camera: CamB",
                                    "Camera: Spare", "Camera: CamA", "--", "Start at 01:00:00:00",
                                    "Start at 00:00:00:00"}));
    // Each item carries its choice.
    ASSERT_EQ(card.items().size(), static_cast<size_t>(card.clockPicker().count()));
    // The items run parallel to the menu's rows, dividers included, so an index counts those too:
    // 0 is Master audio, 1 a divider, 2 and 3 the files, 4 to 6 the cameras, 7 a divider, 8 and 9
    // the fixed starts.
    EXPECT_EQ(card.items()[2].tag, ClockChoice::audio(withTC.id));
    EXPECT_EQ(card.items()[3].tag, ClockChoice::audio(unread.id));
    EXPECT_EQ(card.items()[4].tag, ClockChoice::camera(s.cameras()[0].id));
    EXPECT_EQ(card.items()[8].tag, ClockChoice::oneHour());
    EXPECT_EQ(card.items()[9].tag, ClockChoice::zero());

    // The info of the file being read arrives and says it has no timecode: its item goes.
    s.storeMasterInfo({{unread.url, {"no timecode", "1.0 s", "mono"}}});
    refreshViews(card);
    // Mic2 stood at row 3; with it gone the first camera moves up from row 4.
    EXPECT_EQ(card.clockPicker().itemText(3), "Camera: CamB");
    // Made master audio, a file is no item of its own.
    s.setReference(withTC.id, true);
    refreshViews(card);
    // Boom has left row 2 as well, so no audio item remains and the cameras follow the first
    // divider directly.
    EXPECT_EQ(card.clockPicker().itemText(2), "Camera: CamB");
}

// A finished sync is the probe here: a real change of clock drops the result and takes the phase
// from done back to setup, while a choice that changes nothing must leave both alone. The sync is
// therefore finished again before the second half.
TEST_F(SessionCardTest, ChoosingAnItemSetsTheClockOnlyWhenItChanges)
{
    SessionModel& s = h.model();
    setSyncableSession(s, h.dir().path());
    SessionCard card(s);
    finishSync(h, makeResult("Day", 1, 0));
    ASSERT_EQ(s.phase(), SessionModel::Phase::done);

    // Keys move through the menu as a click would choose; dividers are passed over.
    QComboBox& picker = card.clockPicker();
    // End goes to the last row, which is the start at zero.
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
    // Left unaccepted, the event goes on to the parent widgets, which is how a scroll area around
    // the card gets to scroll.
    EXPECT_FALSE(wheel.isAccepted());
    EXPECT_EQ(s.clock(), ClockChoice::oneHour());
    EXPECT_EQ(picker.currentText(), "Start at 01:00:00:00");
}

// Boom is master audio and has no item of its own; the other thirty have no info stored and are
// all listed. The menu then has 1 + 1 + 30 + 1 + 2 = 35 rows.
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
    // The card is shown before the popup is opened, because the list takes its place and its width
    // from the button as laid out.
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
    // A row can be wider than the part of the list in sight, and the viewport is already narrowed
    // by the scroll bar. The smaller of the two widths is what the user can really read.
    EXPECT_GE(std::min(row.width(), list.viewport()->width()),
              QFontMetrics(list.font()).horizontalAdvance(picker.itemText(longest)) + 6);
    savePicture(*list.window(), QStringLiteral("session-clock-list-open"));

    // Chosen from the list with the keys, as from the menu.
    list.setCurrentIndex(list.model()->index(longest, 0));
    // Making a row current only highlights it. Return is what commits it, closes the list and lets
    // the choice reach the model.
    QTest::keyClick(&list, Qt::Key_Return);
    refreshViews(card);
    EXPECT_FALSE(list.isVisible());
    EXPECT_EQ(s.clock(), ClockChoice::audio(masters[17].id));
    EXPECT_EQ(picker.currentText(), QStringLiteral("Audio: Lavalier of the bride's father, second take"));
}

// Boom and two cameras give eight rows with the dividers at 1 and 5, the rows the pixel checks
// below rely on. The menu's texts are asserted first, so that a changed order fails there and not
// in the colours.
TEST_F(SessionCardTest, TheListsRowsHoldALineWithRoomAndItsDividersAreLinesBetweenTheGroups)
{
    SessionModel& s = h.model();
    const SessionMaster boom = audioFile("Boom");
    s.storeMasterInfo({{boom.url, {"10:00:05:00", "1.0 s", "mono"}}});
    s.setMasters({audioFile("Rec", true), boom});
    s.setCameras({cameraOf("CamA", 1), cameraOf("CamB", 1)});
    SessionCard card(s);
    card.resize(1100, card.sizeHint().height());
    card.show();
    refreshViews(card);
    QComboBox& picker = card.clockPicker();
    ASSERT_EQ(menuTexts(picker), (std::vector<QString>{"Master audio", "--", "Audio: Boom", "Camera: CamA",
                                                       "Camera: CamB", "--", "Start at 01:00:00:00",
                                                       "Start at 00:00:00:00"}));

    picker.showPopup();
    QAbstractItemView& list = *picker.view();
    ASSERT_TRUE(list.isVisible());
    EXPECT_EQ(list.font().pixelSize(), 12) << "the menu's font is its button's";
    // Every row, a divider too, is a line of the font with 3 px above and below.
    const int line = QFontMetrics(list.font()).height();
    const int rowHeight = list.visualRect(list.model()->index(0, 0)).height();
    // The padding asks for exactly 6 px more than the line; 2 px of slack are allowed on top.
    EXPECT_GE(rowHeight, line + 6);
    EXPECT_LE(rowHeight, line + 8);
    for (int row = 0; row < picker.count(); ++row)
        EXPECT_EQ(list.visualRect(list.model()->index(row, 0)).height(), rowHeight) << row;
    EXPECT_GE(list.viewport()->height(), picker.count() * rowHeight) << "a short list shows whole";

    // A divider is a line in the tertiary text colour across its row's
    // middle, short of its ends, with nothing else in the row.
    const QImage drawn = list.viewport()->grab().toImage();
    for (const int divider : {1, 5}) {
        const QRect rect = list.visualRect(list.model()->index(divider, 0));
        const int y = rect.center().y();
        // The ground is taken from the top edge of the divider's row, away from the line in its
        // middle.
        const QColor ground = drawn.pixelColor(rect.center().x(), rect.top());
        const double alpha = Palette::textTertiary().alphaF();
        // White laid over the ground with the text colour's opacity. With an opacity of 0.25, for
        // example, a ground channel of 55 becomes 55 + 200 * 0.25 = 105. The tolerance of 3 in the
        // checks takes up rounding.
        const auto over = [&](int channel) { return channel + (255 - channel) * alpha; };
        for (int x = rect.left() + 6; x <= rect.right() - 6; x += 4) {
            const QColor at = drawn.pixelColor(x, y);
            EXPECT_NEAR(at.red(), over(ground.red()), 3) << "divider " << divider << " at x " << x;
            EXPECT_NEAR(at.green(), over(ground.green()), 3) << "divider " << divider << " at x " << x;
            EXPECT_NEAR(at.blue(), over(ground.blue()), 3) << "divider " << divider << " at x " << x;
            // Ground again two pixels above and below keeps the line thin: at most the three
            // pixels around the middle may be coloured.
            EXPECT_EQ(drawn.pixelColor(x, y - 2), ground) << "divider " << divider << " at x " << x;
            EXPECT_EQ(drawn.pixelColor(x, y + 2), ground) << "divider " << divider << " at x " << x;
        }
        // One pixel in from the left is still ground while the samples above start six pixels in,
        // so the line has to begin somewhere between.
        EXPECT_EQ(drawn.pixelColor(rect.left() + 1, y), ground) << "divider " << divider << " stops short";
    }
    savePicture(*list.window(), QStringLiteral("session-clock-list-dividers"));

    // A divider cannot be chosen: a click on it leaves the clock alone.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(list.model()->index(5, 0)).center());
    refreshViews(card);
    EXPECT_EQ(s.clock(), ClockChoice::master());
    picker.hidePopup();
}

// The application's style, with a scroll bar wider than the menu button's
// arrow, as some styles draw them.
class WideScrollBarStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    // Only the scroll bar's extent is changed; every other measure comes from the base style, so
    // the rows keep their size.
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        return metric == PM_ScrollBarExtent ? 44 : QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// The name is fitted to the button as measured, not fixed in advance, because text widths depend
// on the font at hand. The width has to be read before the rename, since the button grows with the
// name.
TEST_F(SessionCardTest, TheListWidensForANameAsWideAsTheButton)
{
    SessionModel& s = h.model();
    s.setCameras({cameraOf("CamA", 1), cameraOf("CamB", 1)});
    SessionCard card(s);
    card.resize(1100, card.sizeHint().height());
    card.show();
    refreshViews(card);
    settle();
    QComboBox& picker = card.clockPicker();
    const int buttonWidth = picker.width();

    // CamB is renamed to a name whose item is as wide as the button was.
    const QFontMetrics metrics(picker.font());
    const QString words = QStringLiteral("Wide on the bride's side of the aisle, from the gallery above the door");
    QString name;
    // Takes one more letter at a time and stops at the first name whose whole item text reaches
    // the button's width. The overshoot is thus less than about one letter, which the 8 px below
    // allow for; the check before it catches a phrase too short to get there.
    for (qsizetype i = 1; i <= words.size() && metrics.horizontalAdvance("Camera: " + name) < buttonWidth; ++i)
        name = words.left(i);
    const QString text = "Camera: " + name;
    ASSERT_GE(metrics.horizontalAdvance(text), buttonWidth);
    ASSERT_LE(metrics.horizontalAdvance(text), buttonWidth + 8);
    // The cameras are copied and put back with one name changed, so the id stays and the clock can
    // be set to the same camera.
    std::vector<SessionCamera> cameras = s.cameras();
    cameras[1].name = name.toStdString();
    s.setCameras(cameras);
    s.setClock(ClockChoice::camera(cameras[1].id));
    refreshViews(card);
    settle();
    ASSERT_EQ(picker.currentText(), text);

    // The button grows so that the chosen name is whole on it...
    EXPECT_GT(picker.width(), buttonWidth);
    QStyleOptionComboBox button;
    button.initFrom(&picker);
    // The style tells how much of the button is left for text once the frame and the arrow are
    // taken off; the button's full width would prove nothing about the name.
    const QRect field = picker.style()->subControlRect(QStyle::CC_ComboBox, &button, QStyle::SC_ComboBoxEditField,
                                                       &picker);
    EXPECT_GE(field.width(), metrics.horizontalAdvance(text));
    savePicture(card, QStringLiteral("session-card-wide-clock-name"));

    // ...and the list opens as wide as its row of the name asks.
    const auto expectWholeInList = [&](const char* what) {
        // Used for the short list and for the scrolling one. The width wanted is asked from the
        // delegate for the chosen row, then compared with what is in sight. It leaves the list
        // open, so that the caller can take a picture, and the caller has to close it.
        picker.showPopup();
        QAbstractItemView& list = *picker.view();
        ASSERT_TRUE(list.isVisible()) << what;
        const QModelIndex at = list.model()->index(picker.currentIndex(), 0);
        QStyleOptionViewItem option;
        option.initFrom(list.viewport());
        option.font = list.font();
        const int wanted = list.itemDelegate()->sizeHint(option, at).width();
        EXPECT_GE(wanted, metrics.horizontalAdvance(text)) << what;
        EXPECT_GE(std::min(list.visualRect(at).width(), list.viewport()->width()), wanted) << what;
        EXPECT_GE(list.window()->width(), picker.width()) << what;
    };
    expectWholeInList("a short list");
    savePicture(*picker.view()->window(), QStringLiteral("session-clock-list-wide-name"));
    // Closed here so that the next opening works out the list's size anew, with the added cameras
    // and the wide scroll bar.
    picker.hidePopup();

    // A list long enough to scroll, whose scroll bar takes more room than the
    // button's arrow: the list widens past the button.
    for (int i = 0; i < 30; ++i)
        cameras.push_back(cameraOf("Cam" + std::to_string(i + 1), 1));
    s.setCameras(cameras);
    refreshViews(card);
    settle();
    ASSERT_EQ(picker.currentText(), text);
    auto* wide = new WideScrollBarStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // QWidget::setStyle does not take ownership of a style, so the card is made its parent and
    // deletes it. The Fusion style inside belongs to the proxy.
    wide->setParent(&card);
    // Set on the scroll bar alone: the button keeps its arrow and its width, and only the list has
    // less room.
    picker.view()->verticalScrollBar()->setStyle(wide);
    expectWholeInList("beside a wide scroll bar");
    // Without a visible scroll bar the wide style would take no room and the width check below
    // would not test what it is for.
    EXPECT_TRUE(picker.view()->verticalScrollBar()->isVisible());
    EXPECT_GT(picker.view()->window()->width(), picker.width());
    savePicture(*picker.view()->window(), QStringLiteral("session-clock-list-wide-name-scrolling"));
    picker.hidePopup();
}

// The choice is held by the camera's id and not by the item's text, so a new name changes what the
// menu shows and leaves the clock as it was.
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
    // QComboBox gives -1 for no current item: the button shows no choice, though the model still
    // holds this clock.
    EXPECT_EQ(card.clockPicker().currentIndex(), -1);
    // As master audio, the file is what the first item stands for, so the model turns the clock
    // from this file to the master and the menu has an item to show again.
    s.setReference(lav.id, true);
    refreshViews(card);
    EXPECT_EQ(s.clock(), ClockChoice::master());
    EXPECT_EQ(card.clockPicker().currentText(), "Master audio");
}

TEST_F(SessionCardTest, TypingTheNameWritesItAtOnce)
{
    SessionCard card(h.model());
    // Neither Return nor a change of focus follows, so the name has to reach the model from the
    // typing itself.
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
    // Stands in for the system's file panel and has to be set before the click that opens it. It
    // keeps the message it was given and answers with the shoot folder, as if the user had picked
    // that.
    s.desktop().openPanel = [&](const QString& message) -> std::optional<std::vector<fs::path>> {
        messages.push_back(message);
        return std::vector<fs::path>{h.dir() / "Shoot"};
    };
    QTest::mouseClick(&card.addButton(), Qt::LeftButton);
    // Reading the folder goes on after the click returns, so the session is counted only once the
    // intake is over.
    ASSERT_TRUE(waitForIntake(s));
    refreshViews(card);
    EXPECT_EQ(messages, std::vector<QString>{"Choose the shoot folder, master WAV files, or camera folders"});
    EXPECT_EQ(s.masters().size(), 1u);
    EXPECT_EQ(s.cameras().size(), 1u);
    EXPECT_EQ(card.shootName().text(), "Shoot");
    EXPECT_TRUE(card.clearButton().isEnabled());

    // The clock is put on a camera first; otherwise the check for Master audio after Clear would
    // pass without Clear having reset anything.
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
        // The sync is held running for as long as this object lives. Leaving the block ends it,
        // which is why the phase is already done in the first check after the brace.
        HeldSync sync(h, makeResult("Day", 1, 0));
        EXPECT_FALSE(card.clockPicker().isEnabled());
        EXPECT_FALSE(card.addButton().isEnabled());
        EXPECT_FALSE(card.clearButton().isEnabled());
        EXPECT_TRUE(card.shootName().isEnabled());
        QTest::keyClicks(&card.shootName(), "X");
        refreshViews(card);
        EXPECT_EQ(s.name(), "X");
        // Typing a name in the middle of a sync must not stop it, unlike a change of clock, which
        // takes a finished session back to setup.
        EXPECT_EQ(s.phase(), SessionModel::Phase::running);
    }
    EXPECT_EQ(s.phase(), SessionModel::Phase::done);
    EXPECT_TRUE(card.clockPicker().isEnabled());
    EXPECT_TRUE(card.addButton().isEnabled());
    EXPECT_TRUE(card.clearButton().isEnabled());
}

} // namespace
} // namespace kn::test
