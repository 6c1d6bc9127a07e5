// The session window's frame and its own state: header, scroll area, setup
// columns, status card, action bar area and background; and the pictures of
// a fresh session, a session with files and cameras, and one while syncing.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include "ui/widgets/PlainButton.h"
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "ViewHarness.h"
#include "core/StampError.h"
#include "session/model/SessionSyncRun.h"
#include "session/views/ActionBarContainer.h"
#include "session/views/AudioRow.h"
#include "session/views/AudioSection.h"
#include "session/views/CameraRow.h"
#include "session/views/CameraSection.h"
#include "session/views/DropHint.h"
#include "session/views/DropPreviewBox.h"
#include "session/views/ResultView.h"
#include "session/views/RoundedPanel.h"
#include "session/views/SessionActionBar.h"
#include "session/views/SessionLog.h"
#include "session/views/SessionStatusBox.h"
#include "session/views/SymbolLabel.h"
#include "ui/settings/SettingsView.h"
#include "ui/style/SymbolView.h"
#include "session/views/EmptyState.h"
#include "session/views/NameField.h"
#include "session/views/SectionHeader.h"
#include "session/views/SessionCard.h"
#include "session/views/SessionView.h"
#include "ui/style/BigButton.h"
#include "ui/style/Card.h"
#include "ui/style/Palette.h"
#include "ui/widgets/ClampedLabel.h"
#include "ui/widgets/CoalescedCall.h"
#include "support/ShootGenerator.h"

namespace kn::test {
namespace {

// Builds the session window offscreen over a harness's model and checks what a user would see:
// geometry, texts, colours and which pieces show. A test first puts state into the model (files,
// cameras, a faked or real sync) or into the view, then lets the waiting updates run, and only
// then reads the child widgets. That order matters, because the view follows the model through
// coalesced calls and a widget read too early may still show the old state. Runs that must be
// caught halfway are held, inspected and released. Pictures are saved next to the checks of the
// same state.
constexpr int kWidth = 1400;
constexpr int kHeight = 900;

// Where a widget lies in the view.
QRect placeOf(const QWidget& widget, const QWidget& view)
{
    // mapTo needs the view to be an ancestor of the widget, so pass a parent, the window or a
    // viewport, not a sibling. QRect's right() and bottom() name the last pixel inside, so the
    // first pixel beyond is bottom() + 1; the sums below depend on that.
    return QRect(widget.mapTo(&view, QPoint(0, 0)), widget.size());
}

// The test framework makes a new fixture object for each test, so each starts with its own harness
// and model and no files, syncs or log lines carry over from another test.
class SessionViewTest : public ::testing::Test {
protected:
    void SetUp() override { useViewStyle(); }

    // The view at the pictures' size, shown (offscreen) and laid out.
    std::unique_ptr<SessionView> makeView(std::optional<std::optional<DropPreview>> preview = std::nullopt)
    {
        // The two optionals answer two questions: the outer one whether a drag hovers at all, the
        // inner one whether its preview has been worked out. The default leaves the outer one
        // empty and gives a view at rest. Passing std::optional<DropPreview>() fills the outer one
        // with an empty inner one, which is a hovering drag still waiting; a bare std::nullopt
        // would mean no drag instead.
        auto view = preview ? std::make_unique<SessionView>(h.model(), *preview)
                            : std::make_unique<SessionView>(h.model());
        // The size is set before the view is shown, so it is laid out at the pictures' size from
        // the start; settling afterwards lets the layout finish before a test reads positions.
        view->resize(kWidth, kHeight);
        view->show();
        settle();
        return view;
    }

    // The views are locals of the test bodies, so they are destroyed before this member and the
    // model outlives each view that refers to it.
    SessionHarness h;
};

TEST_F(SessionViewTest, StartsWithItsOwnStateAtRest)
{
    auto view = makeView();
    EXPECT_FALSE(view->isSettingsShown());
    EXPECT_FALSE(view->isLogShown());
    EXPECT_FALSE(view->isTargeted());
    EXPECT_FALSE(view->preview());

    // As drawn while a drag hovers: targeted, with the preview given or none yet.
    DropPreview preview;
    preview.audio = 2;
    preview.cameras = {QStringLiteral("CamA (3 clips)")};
    // Wrapped in std::optional<DropPreview> by hand, so the argument fills the outer optional of
    // makeView() and picks the constructor that takes a preview.
    auto hovered = makeView(std::optional<DropPreview>(preview));
    EXPECT_TRUE(hovered->isTargeted());
    EXPECT_EQ(hovered->preview(), preview);
    auto waiting = makeView(std::optional<DropPreview>());
    EXPECT_TRUE(waiting->isTargeted());
    EXPECT_FALSE(waiting->preview());
}

TEST_F(SessionViewTest, ItsStateChangesAreAnnounced)
{
    auto view = makeView();
    int changes = 0;
    // The lambda counts into a local by reference, which works because the signal is sent and
    // handled on this thread, within the setter's own call.
    QObject::connect(view.get(), &SessionView::viewStateChanged, [&] { ++changes; });
    view->toggleLog();
    EXPECT_TRUE(view->isLogShown());
    view->toggleLog();
    EXPECT_FALSE(view->isLogShown());
    view->setTargeted(true);
    view->setTargeted(true); // no change
    // A preview with nothing in it is still a preview: it differs from none at all, so going from
    // nullopt to DropPreview{} counts as a change.
    view->setPreview(DropPreview{});
    view->setTargeted(false);
    view->setPreview(std::nullopt);
    // Two toggles of the log, targeted on, an empty preview, targeted off and the preview cleared
    // make 2 + 1 + 1 + 1 + 1 = 6. The second setTargeted(true) adds nothing; if it were announced,
    // the count would be 7.
    EXPECT_EQ(changes, 6);
    // The models are untouched by the view's own state.
    EXPECT_TRUE(h.model().log().empty());
}

TEST_F(SessionViewTest, TheHeaderShowsTitleSubtitleAndSettings)
{
    auto view = makeView();
    auto* title = named<QLabel>(*view, "SessionView.title");
    auto* subtitle = named<QLabel>(*view, "SessionView.subtitle");
    auto* icon = named<QLabel>(*view, "SessionView.appIcon");
    ASSERT_TRUE(title && subtitle && icon);
    EXPECT_EQ(title->text(), "Kestrelon for DaVinci Resolve");
    EXPECT_EQ(title->font().pixelSize(), 19);
    EXPECT_TRUE(title->font().bold());
    EXPECT_EQ(inkOf(*title), Palette::textPrimary());
    EXPECT_EQ(subtitle->text(), "Multicam sync by waveform and timecode, accurate to the sample, straight into a "
                                "DaVinci Resolve timeline. Your media files are only read, never changed.");
    EXPECT_EQ(subtitle->font().pixelSize(), 12);
    EXPECT_EQ(inkOf(*subtitle), Palette::textSecondary());
    // The application's own image, 46 square, padded 20 at the side and 12
    // above, 14 before the title.
    EXPECT_TRUE(icon->isVisible());
    EXPECT_FALSE(icon->pixmap().isNull());
    EXPECT_EQ(icon->size(), QSize(46, 46));
    EXPECT_EQ(placeOf(*icon, *view).topLeft(), QPoint(20, 12));
    EXPECT_EQ(placeOf(*title, *view).left(), 20 + 46 + 14);
    // The whole subtitle fits on its line at this width.
    EXPECT_LE(subtitle->fontMetrics().horizontalAdvance(subtitle->text()), subtitle->width());

    BigButton& settings = view->settingsButton();
    EXPECT_EQ(settings.label(), (IconLabel{"Settings", "slider.horizontal.3"}));
    EXPECT_EQ(settings.buttonStyle(), (BigButtonStyle{Palette::amber(), false}));
    // With the last column at 1399 and 20 of padding, the button's last pixel is at 1379.
    EXPECT_EQ(placeOf(settings, *view).right(), kWidth - 1 - 20);
    // The button is pressed for real rather than calling openSettings(), so this covers the
    // connection between the two as well; closeSettings() then goes through the view's own method.
    QTest::mouseClick(&settings, Qt::LeftButton);
    EXPECT_TRUE(view->isSettingsShown());
    view->closeSettings();
    EXPECT_FALSE(view->isSettingsShown());
}

TEST_F(SessionViewTest, TheColumnsShareTheWidthUnderTheSessionCard)
{
    addShoot(h.model(), h.dir().path());
    auto view = makeView();
    const QRect card = placeOf(view->sessionCard(), *view);
    const QRect master = placeOf(view->masterSection(), *view);
    const QRect toSync = placeOf(view->audioToSyncSection(), *view);
    const QRect cameras = placeOf(view->cameraSection(), *view);
    // Padded 20 in the scroll area, 16 between the pieces.
    EXPECT_EQ(card.left(), 20);
    // The full 1400 less 20 on each side gives 1360. It also shows that no scroll bar takes width
    // from the content here.
    EXPECT_EQ(card.width(), kWidth - 40);
    EXPECT_EQ(master.top(), card.bottom() + 1 + 16);
    EXPECT_EQ(cameras.top(), master.top()) << "both columns keep their cards at the top";
    // The columns split what the gap leaves: 1360 - 16 = 1344, or 672 each. One pixel of
    // difference is allowed because an odd width cannot be halved evenly.
    EXPECT_LE(std::abs(master.width() - cameras.width()), 1);
    EXPECT_EQ(cameras.left(), master.right() + 1 + 16);
    EXPECT_EQ(cameras.right(), card.right());
    EXPECT_EQ(toSync.top(), master.bottom() + 1 + 16);
    EXPECT_EQ(toSync.width(), master.width());
    // The camera card is as tall as its content, not as the audio column.
    EXPECT_LT(cameras.height(), toSync.bottom() - master.top());

    // The action bar lies at the bottom, under the scroll area.
    const QRect bar = placeOf(view->actionBarContainer(), *view);
    const QRect scroller = placeOf(view->scroller(), *view);
    EXPECT_EQ(bar.bottom(), kHeight - 1);
    EXPECT_EQ(bar.width(), kWidth);
    // The scroll area's last row and the bar's first row touch, with no gap and no overlap between
    // them.
    EXPECT_EQ(scroller.bottom() + 1, bar.top());
    // A button made only to be measured gives the height a command needs in the current style, so
    // the check follows the style instead of a fixed number. The 24 is the least room the bar must
    // have beyond it.
    EXPECT_GE(bar.height(), BigButton(QStringLiteral("Sync"), BigButtonStyle{}).sizeHint().height() + 24);
}

TEST_F(SessionViewTest, OnlyTheHeightScrolls)
{
    SessionModel& s = h.model();
    // The cameras are put into the model directly, without files on disk, since only the number of
    // rows matters. Twenty-four are enough to overflow the window, which the scroll bar's maximum
    // below confirms.
    std::vector<SessionCamera> cameras;
    for (int i = 0; i < 24; ++i) {
        SessionCamera c;
        c.name = "Cam" + std::to_string(i + 1);
        c.folder = "/shoot/" + c.name;
        c.clips = {c.folder / "C001.mov"};
        cameras.push_back(c);
    }
    s.setCameras(cameras);
    auto view = makeView();
    QScrollArea& scroller = view->scroller();
    EXPECT_TRUE(scroller.verticalScrollBar()->isVisible());
    EXPECT_GT(scroller.verticalScrollBar()->maximum(), 0);
    EXPECT_FALSE(scroller.horizontalScrollBar()->isVisible());
    // The last camera can be scrolled into view.
    scroller.verticalScrollBar()->setValue(scroller.verticalScrollBar()->maximum());
    // Scrolling moves the rows, so the view settles before the last row's place is measured.
    settle();
    CameraRow* last = view->cameraSection().rows().back();
    // Measured against the viewport and not the window: there, 0 to the viewport's height is
    // exactly the part of the content in view, whatever the scroll position is.
    const QRect lastPlace = placeOf(*last, *scroller.viewport());
    EXPECT_GE(lastPlace.top(), 0);
    EXPECT_LE(lastPlace.bottom(), scroller.viewport()->height());
    savePicture(*view, QStringLiteral("session-view-scrolled"));
}

TEST_F(SessionViewTest, TheStatusCardShowsWhileASyncRunsOrAfterItFailed)
{
    SessionModel& s = h.model();
    setSyncableSession(s, h.dir().path());
    auto view = makeView();
    Card& card = view->statusCard();
    EXPECT_EQ(card.padding(), 14);
    EXPECT_TRUE(card.isHidden());
    {
        // The block bounds the run. While this object lives the sync is under way and the running
        // state can be read at leisure; when it goes out of scope the run completes, and the first
        // line after the block already finds the model done.
        HeldSync sync(h, makeResult("Day", 1, 0));
        EXPECT_FALSE(card.isHidden());
        EXPECT_TRUE(view->statusBox().isVisible());
        EXPECT_TRUE(view->statusBox().runningProgress().isVisible());
        EXPECT_FALSE(view->settingsButton().isEnabled());
        EXPECT_TRUE(view->resultView().isHidden());
    }
    EXPECT_EQ(s.phase(), SessionModel::Phase::done);
    EXPECT_TRUE(card.isHidden());
    // After a finished sync the result takes the card's place.
    EXPECT_TRUE(view->resultView().isVisible());
    auto* columns = named<QWidget>(*view, "SessionView.setupColumns");
    ASSERT_TRUE(columns);
    // The result sits 16 below the setup columns, the same gap as between the other pieces, so the
    // hidden status card leaves no empty space behind.
    EXPECT_EQ(placeOf(view->resultView(), *view).top(), placeOf(*columns, *view).bottom() + 1 + 16);
    EXPECT_TRUE(view->settingsButton().isEnabled());

    // From here on a sync runs this function instead. The exception's text is what the model
    // reports as the failure and what the status box must show word for word.
    FakeSyncs failing(s, [](FakeRun&) -> SessionResult { throw StampError("No master audio could be read"); });
    s.startSync();
    ASSERT_TRUE(waitUntil([&] { return s.phase() == SessionModel::Phase::failed; }));
    // The phase changes first and the widgets follow in coalesced calls, so waiting for the phase
    // alone could read the card before it has been shown.
    ASSERT_TRUE(waitUntil([] { return CoalescedCall::pendingCalls() == 0; }));
    EXPECT_FALSE(card.isHidden());
    EXPECT_EQ(view->statusBox().failure().text(), "No master audio could be read");
    // An edit returns to setup: the card goes.
    s.setSteadyFirst(true);
    // Checked with no wait in between: the card is already hidden when the setter returns.
    EXPECT_TRUE(card.isHidden());
}

TEST_F(SessionViewTest, HowASyncEndedIsBroughtIntoSight)
{
    // Enough audio rows at the window's first size that the status card and
    // the result lie below the fold.
    SessionModel& s = h.model();
    setManyRows(s, 10, 2);
    // Built by hand and not with makeView(), because the test needs the smaller window, 1280 by
    // 880, where the rows push the later pieces out of view.
    auto view = std::make_unique<SessionView>(s);
    view->resize(1280, 880);
    view->show();
    settle();
    QScrollArea& scroller = view->scroller();
    QWidget& viewport = *scroller.viewport();
    // Wholly visible: the first and the last row of the widget both lie within the viewport. This
    // suits the status card, which is expected to fit.
    const auto inSight = [&](const QWidget& w) {
        const QRect place = placeOf(w, viewport);
        return w.isVisible() && place.top() >= 0 && place.bottom() < viewport.height();
    };
    // For the result only the top counts: its first 40 pixels must be in the viewport, while the
    // rest may run on below the lower edge.
    const auto topInSight = [&](const QWidget& w) {
        const QRect place = placeOf(w, viewport);
        return w.isVisible() && place.top() >= 0 && place.top() + 40 < viewport.height();
    };

    {
        HeldSync sync(h, makeResult("Day", 3, 1));
        // Updates still waiting are run first, so that none of them can move the view after it has
        // been scrolled back to the top.
        ASSERT_TRUE(waitUntil([] { return CoalescedCall::pendingCalls() == 0; }));
        scroller.verticalScrollBar()->setValue(0);
        // This is the precondition of the whole test: if the card were in sight already, finding
        // the end of the sync in sight later would prove nothing.
        ASSERT_FALSE(inSight(view->statusCard())) << "the running sync's card is out of sight";
    }
    ASSERT_EQ(s.phase(), SessionModel::Phase::done);
    EXPECT_TRUE(waitUntil([&] { return topInSight(view->resultView()); }, std::chrono::seconds(20)))
        << "the result's top at " << placeOf(view->resultView(), viewport).top() << " of "
        << viewport.height();
    savePicture(*view, QStringLiteral("session-view-result-brought-into-sight"));

    FakeSyncs failing(s, [](FakeRun& run) -> SessionResult {
        // The run waits here until it is released, then throws. The test uses the pause to scroll
        // back to the top before the failure arrives.
        run.hold();
        throw StampError("No readable audio: T9.WAV cannot be read");
    });
    s.startSync();
    ASSERT_TRUE(waitUntil([] { return CoalescedCall::pendingCalls() == 0; }));
    scroller.verticalScrollBar()->setValue(0);
    ASSERT_FALSE(inSight(view->statusCard()));
    // Released only after the scroll position is set and the card is known to be out of sight, so
    // it can come into sight only by what the failure sets off.
    failing.last().release();
    ASSERT_TRUE(waitUntil([&] { return s.phase() == SessionModel::Phase::failed; }));
    EXPECT_TRUE(waitUntil([&] { return inSight(view->statusCard()); }, std::chrono::seconds(20)))
        << "the card at " << placeOf(view->statusCard(), viewport).top() << " of " << viewport.height();
    ASSERT_TRUE(waitUntil([] { return CoalescedCall::pendingCalls() == 0; }));
    // Looked at once more after the remaining calls have run, since a late layout or scroll could
    // push the card out again after the first success.
    EXPECT_TRUE(inSight(view->statusCard()));
    EXPECT_EQ(view->statusBox().failure().text(), "No readable audio: T9.WAV cannot be read");
    savePicture(*view, QStringLiteral("session-view-failure-brought-into-sight"));
}

TEST_F(SessionViewTest, PictureOfAFreshSession)
{
    auto view = makeView();
    savePicture(*view, QStringLiteral("session-view-fresh"));
    // Both empty boxes and the other-audio text are there, with their buttons.
    ASSERT_TRUE(view->masterSection().emptyState());
    EXPECT_TRUE(view->masterSection().emptyState()->isVisible());
    EXPECT_TRUE(view->audioToSyncSection().placeholder()->isVisible());
    EXPECT_TRUE(view->cameraSection().emptyState().isVisible());
    // Just two: the master section's and the camera section's. The text of the audio-to-sync
    // section is a placeholder of another kind and is not counted.
    EXPECT_EQ(view->findChildren<EmptyState*>().size(), 2u);
    EXPECT_FALSE(view->sessionCard().clearButton().isEnabled());
    EXPECT_TRUE(view->sessionCard().addButton().isEnabled());
    // Nothing is cut: the empty boxes' texts have the room they need.
    for (EmptyState* box : view->findChildren<EmptyState*>()) {
        // A wrapped label given less height than its width calls for would lose its last lines, so
        // the height is compared with what the text needs at the width it was given.
        QLabel& text = box->textLabel();
        EXPECT_GE(text.height(), text.heightForWidth(text.width())) << text.text().toStdString();
    }
    EXPECT_FALSE(view->statusCard().isVisible());
    EXPECT_FALSE(view->scroller().verticalScrollBar()->isVisible()) << "a fresh session fits the window";
}

TEST_F(SessionViewTest, PictureOfASessionWithFilesAndCameras)
{
    addShoot(h.model(), h.dir().path());
    auto view = makeView();
    savePicture(*view, QStringLiteral("session-view-shoot"));
    SessionModel& s = h.model();
    EXPECT_EQ(view->sessionCard().shootName().text(), "Shoot");
    // The row counts are asserted and not just expected, because the lines below index into these
    // lists and must not run when a row is absent.
    ASSERT_EQ(view->masterSection().rows().size(), 1u);
    ASSERT_EQ(view->audioToSyncSection().rows().size(), 1u);
    ASSERT_EQ(view->cameraSection().rows().size(), 2u);
    AudioRow& t1 = *view->masterSection().rows()[0];
    AudioRow& lav = *view->audioToSyncSection().rows()[0];
    EXPECT_EQ(t1.nameField().text(), "T1");
    EXPECT_EQ(t1.details().text(), "T1.wav  ·  10:00:00:00  ·  1.5 s  ·  2 ch");
    EXPECT_FALSE(t1.details().isCut()) << "the details fit";
    EXPECT_EQ(lav.details().text(), "Lav.wav  ·  no timecode  ·  1.0 s  ·  mono");
    EXPECT_EQ(t1.badge().text(), "A1");
    // The audio badges count on across both sections: the one master file takes A1, so the first
    // file to sync gets A2 and does not start again at 1.
    EXPECT_EQ(lav.badge().text(), "A2");
    EXPECT_EQ(view->audioToSyncSection().header().subtitle(), "1 file");
    // The clips are summed over the cameras: two in CamA and one in CamB make three.
    EXPECT_EQ(view->cameraSection().header().subtitle(), "2 angles · 3 clips");
    EXPECT_EQ(view->cameraSection().rows()[0]->details().text(), "CamA  ·  2 clips");
    EXPECT_EQ(view->cameraSection().rows()[1]->details().text(), "CamB  ·  1 clip");
    // Steady cameras first is on from fresh settings: no places before a sync.
    EXPECT_TRUE(s.steadyFirst());
    // The character is an en dash, which stands where the track number would be. After a sync that
    // places the camera, the same badge reads V1.
    EXPECT_EQ(view->cameraSection().rows()[0]->videoBadge().text(), QStringLiteral("V") + QChar(0x2013));
    EXPECT_TRUE(view->sessionCard().clearButton().isEnabled());
    // "Lav" has no timecode: the menu offers the cameras only.
    std::vector<QString> items;
    for (const ClockItem& item : view->sessionCard().items())
        items.push_back(item.text);
    EXPECT_EQ(items, (std::vector<QString>{"Master audio", "", "Camera: CamA", "Camera: CamB", "",
                                           "Start at 01:00:00:00", "Start at 00:00:00:00"}));
    // Every row's name and details are drawn whole.
    for (CameraRow* row : view->cameraSection().rows())
        EXPECT_FALSE(row->details().isCut());
}

TEST_F(SessionViewTest, PictureWhileSyncing)
{
    addShoot(h.model(), h.dir().path());
    auto view = makeView();
    // The fake run sends two log lines and one progress report, then stops at hold(), so the
    // window stays at a known point of the sync for as long as the checks need.
    FakeSyncs syncs((h.model()), [](FakeRun& run) {
        run.setup.onLog("Probing 3 camera clips");
        run.setup.onLog("Timeline rate 25 fps");
        run.setup.onProgress("Matching camera sound", 0.42);
        run.hold();
        return makeResult("Shoot", 3, 0);
    });
    h.model().startSync();
    // The progress is reported last, so once 42% shows (0.42 as a whole percentage) both log lines
    // have been sent too.
    ASSERT_TRUE(waitUntil([&] { return view->statusBox().percent().text() == "42%"; }));
    ASSERT_TRUE(waitUntil([] { return CoalescedCall::pendingCalls() == 0; }));
    savePicture(*view, QStringLiteral("session-view-syncing"));
    EXPECT_TRUE(view->statusCard().isVisible());
    EXPECT_EQ(view->statusBox().phaseName().text(), "Matching camera sound");
    EXPECT_FALSE(view->settingsButton().isEnabled());
    EXPECT_FALSE(view->sessionCard().clockPicker().isEnabled());
    // The menu's label dims with it.
    auto* clockLabel = named<QLabel>(*view, "SessionView.clockLabel");
    ASSERT_TRUE(clockLabel);
    EXPECT_FALSE(clockLabel->isEnabled());
    EXPECT_EQ(clockLabel->palette().color(QPalette::Disabled, QPalette::WindowText), Palette::textTertiary());
    EXPECT_FALSE(view->sessionCard().addButton().isEnabled());
    EXPECT_FALSE(view->sessionCard().clearButton().isEnabled());
    // Names stay open to editing during a run, here the shoot's and below an audio file's, while
    // the commands that would change what is being synced are locked.
    EXPECT_TRUE(view->sessionCard().shootName().isEnabled());
    AudioRow& lav = *view->audioToSyncSection().rows()[0];
    EXPECT_FALSE(lav.promoteButton()->isEnabled());
    EXPECT_FALSE(view->cameraSection().steadyFirstToggle().isEnabled());
    EXPECT_TRUE(lav.nameField().isEnabled());
    // Only Cancel stands at the right of the bar.
    EXPECT_TRUE(view->actionBar().cancelButton().isVisible());
    EXPECT_FALSE(view->actionBar().syncButton().isVisible());

    // The log pane opened from the bar, with the run's lines.
    QTest::mouseClick(const_cast<BigButton*>(&view->actionBar().logButton()), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return CoalescedCall::pendingCalls() == 0; }));
    settle();
    ASSERT_TRUE(view->isLogShown());
    ASSERT_TRUE(view->logPane());
    const int lines = view->logPane()->lineCount();
    ASSERT_EQ(lines, static_cast<int>(h.model().log().size()));
    // Adding the shoot may have logged lines of its own, so the run's two are looked up from the
    // end; this check keeps lines - 2 from going below zero.
    ASSERT_GE(lines, 2);
    EXPECT_EQ(view->logPane()->textOfLine(lines - 2), "Probing 3 camera clips");
    EXPECT_EQ(view->logPane()->textOfLine(lines - 1), "Timeline rate 25 fps");
    EXPECT_EQ(view->actionBar().logButton().label().title, "Hide Log");
    savePicture(*view, QStringLiteral("session-view-syncing-log"));

    // Closed again from the bar, the pane goes.
    QTest::mouseClick(const_cast<BigButton*>(&view->actionBar().logButton()), Qt::LeftButton);
    settle();
    EXPECT_FALSE(view->isLogShown());
    // The pane is gone and not merely hidden: the accessor gives null while the log is closed, so
    // callers have to test it before use.
    EXPECT_FALSE(view->logPane());
    EXPECT_EQ(view->actionBar().logButton().label().title, "Log");

    // The run is still waiting in hold(). It is released and seen through to done here, while the
    // view and the model are both alive to take its last updates.
    syncs.last().release();
    ASSERT_TRUE(waitUntil([&] { return h.model().phase() == SessionModel::Phase::done; }));
    settle();
}

TEST_F(SessionViewTest, CancelFromTheActionBarStopsARealSyncOfTheShoot)
{
    SessionModel& s = h.model();
    s.add({sharedSessionShoot().folder});
    // The files' details are read in the background; the sync is started only once they are in.
    ASSERT_TRUE(waitForInfo(s));
    auto view = makeView();
    ASSERT_TRUE(waitUntil([] { return CoalescedCall::pendingCalls() == 0; }));
    const BigButton& syncButton = view->actionBar().syncButton();
    ASSERT_TRUE(syncButton.isVisible() && syncButton.isEnabled());
    QTest::mouseClick(const_cast<BigButton*>(&syncButton), Qt::LeftButton);
    ASSERT_EQ(s.phase(), SessionModel::Phase::running);
    // The cast gives null for any other kind of run, so the assertion below stops the test if the
    // model were not using the real one.
    auto* run = dynamic_cast<SessionSyncRun*>(s.sync().get());
    ASSERT_TRUE(run) << "the model runs the real sync";
    // Made on the run's own thread, once it starts.
    ASSERT_TRUE(waitUntil([&] { return run->sessionSync() != nullptr; }, std::chrono::minutes(2)));
    SessionSync& sync = *run->sessionSync();
    ASSERT_TRUE(waitUntil([] { return CoalescedCall::pendingCalls() == 0; }));
    EXPECT_TRUE(view->statusCard().isVisible());
    const BigButton& cancel = view->actionBar().cancelButton();
    ASSERT_TRUE(cancel.isVisible() && cancel.isEnabled());

    // Once the engine is at work, Cancel reaches it as well as the run.
    ASSERT_TRUE(waitUntil([&] { return sync.engine() != nullptr; }, std::chrono::minutes(2)));
    QTest::mouseClick(const_cast<BigButton*>(&cancel), Qt::LeftButton);
    // Both flags are read straight after the click with no wait: the button's handler sets them
    // before mouseClick returns.
    EXPECT_TRUE(sync.cancelled.load());
    EXPECT_TRUE(sync.engine()->cancelled.load());
    // This waits for the phase to leave running, not for failed, so a run that completed in spite
    // of Cancel shows up at once in the check below and not as a timeout.
    ASSERT_TRUE(waitUntil([&] { return s.phase() != SessionModel::Phase::running; }, std::chrono::minutes(2)));
    ASSERT_TRUE(waitUntil([] { return CoalescedCall::pendingCalls() == 0; }));
    EXPECT_EQ(s.phase(), SessionModel::Phase::failed);
    EXPECT_FALSE(s.result());
    // The card stays and says why; the commands are back.
    EXPECT_TRUE(view->statusCard().isVisible());
    EXPECT_EQ(view->statusBox().failure().text(), "Cancelled");
    EXPECT_TRUE(view->resultView().isHidden());
    EXPECT_TRUE(view->actionBar().syncButton().isVisible());
    EXPECT_FALSE(view->actionBar().cancelButton().isVisible());
    EXPECT_TRUE(view->settingsButton().isEnabled());
}

TEST_F(SessionViewTest, PictureAfterASync)
{
    addShoot(h.model(), h.dir().path());
    auto view = makeView();
    finishSync(h, makeResult("Shoot", 3, 1));
    ASSERT_TRUE(waitUntil([] { return CoalescedCall::pendingCalls() == 0; }));
    settle();
    savePicture(*view, QStringLiteral("session-view-result"));
    EXPECT_TRUE(view->statusCard().isHidden());
    ASSERT_TRUE(view->resultView().isVisible());
    EXPECT_EQ(view->resultView().shown(), h.model().result());
    // The numbers match the made result: three placed cameras and one that could not be placed,
    // each group with its own rows.
    EXPECT_EQ(view->resultView().cameraRows().size(), 3u);
    EXPECT_EQ(view->resultView().unplacedRows().size(), 1u);
    // Under the setup, with the places of the cameras the result names.
    auto* columns = named<QWidget>(*view, "SessionView.setupColumns");
    ASSERT_TRUE(columns);
    EXPECT_GT(placeOf(view->resultView(), *view).top(), placeOf(*columns, *view).bottom());
    EXPECT_EQ(view->cameraSection().rows()[0]->videoBadge().text(), "V1");
    EXPECT_TRUE(view->actionBar().saveButton().isEnabled());
}

TEST_F(SessionViewTest, SettingsOpensTheMatchingSettingsSheet)
{
    auto view = makeView();
    EXPECT_FALSE(view->settingsSheet());
    QTest::mouseClick(&view->settingsButton(), Qt::LeftButton);
    EXPECT_TRUE(view->isSettingsShown());
    SettingsView* sheet = view->settingsSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->parentWidget(), view.get());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // A second press while it is open opens no second sheet.
    view->openSettings();
    // Counts the sheets among the view's children, shown or hidden, so a second one kept out of
    // sight would be found as well.
    EXPECT_EQ(view->findChildren<SettingsView*>().size(), 1u);

    // Closing it by its own buttons clears the view's state.
    sheet->reject();
    // The sheet must be gone from the view's children and not just closed, and settling gives that
    // removal the time it needs before the checks.
    settle();
    EXPECT_FALSE(view->isSettingsShown());
    EXPECT_FALSE(view->settingsSheet());
    EXPECT_TRUE(view->findChildren<SettingsView*>().empty());

    // Opened again, it can be closed from the view as well.
    view->openSettings();
    ASSERT_TRUE(view->settingsSheet());
    view->closeSettings();
    settle();
    EXPECT_FALSE(view->isSettingsShown());
    EXPECT_FALSE(view->settingsSheet());
}

TEST_F(SessionViewTest, TheLogPaneSlidesInUnderTheActionBar)
{
    auto view = makeView();
    QWidget& slide = view->logSlide();
    // The height is taken before the log opens, as the measure for both checks below: 190 less
    // while the pane is open, and exactly the same again once it has closed.
    const int scrollHeight = view->scroller().height();
    EXPECT_TRUE(slide.isHidden());

    view->toggleLog();
    settle();
    EXPECT_TRUE(slide.isVisible());
    EXPECT_EQ(slide.height(), 190);
    const QRect bar = placeOf(view->actionBarContainer(), *view);
    const QRect pane = placeOf(slide, *view);
    EXPECT_EQ(pane.bottom(), kHeight - 1);
    EXPECT_EQ(bar.bottom() + 1, pane.top()) << "the bar stays directly above the pane";
    // The pane's height comes wholly out of the scroll area; the window keeps its size and the bar
    // just moves up.
    EXPECT_EQ(view->scroller().height(), scrollHeight - 190);

    view->toggleLog();
    settle();
    EXPECT_TRUE(slide.isHidden());
    EXPECT_EQ(view->scroller().height(), scrollHeight);
    EXPECT_EQ(placeOf(view->actionBarContainer(), *view).bottom(), kHeight - 1);
}

TEST_F(SessionViewTest, AHoveringDragWithoutPreviewShowsTheHintAndNoBox)
{
    auto view = makeView(std::optional<DropPreview>());
    DropHint& hint = view->dropHint();
    EXPECT_TRUE(hint.isVisible());
    EXPECT_EQ(hint.textLabel().text(), "Drop anywhere. It is sorted for you: WAV files → Audio, each folder of "
                                       "video → a camera");
    EXPECT_EQ(hint.textLabel().font().pixelSize(), 13);
    EXPECT_TRUE(hint.textLabel().font().bold());
    EXPECT_EQ(inkOf(hint.textLabel()), Palette::textPrimary());
    EXPECT_EQ(hint.symbol().color(), Palette::textPrimary());
    // Centred, 80 above the bottom edge, over everything else.
    const QRect place = placeOf(hint, *view);
    // The first row below the hint is at 900 - 80 = 820.
    EXPECT_EQ(place.bottom() + 1, kHeight - 80);
    // QRect::center() rounds to whole pixels, so a hint of even width can be one off the true
    // middle of 700.
    EXPECT_LE(std::abs(place.center().x() - kWidth / 2), 1);
    EXPECT_LE(hint.textLabel().fontMetrics().horizontalAdvance(hint.textLabel().text()), hint.textLabel().width())
        << "the whole line shows";
    EXPECT_TRUE(view->audioDropBox().isHidden());
    EXPECT_TRUE(view->cameraDropBox().isHidden());
}

TEST_F(SessionViewTest, PictureOfADropPreview)
{
    addShoot(h.model(), h.dir().path());
    DropPreview preview;
    preview.audio = 3;
    preview.audioNoTC = 1;
    for (const char* line : {"CamA (2 clips), already added", "Drone (14 clips)", "GoPro1 (38 clips)",
                             "GoPro2 (41 clips)", "Handheld (9 clips)", "Jib (3 clips)", "Wide (1 clip)"})
        preview.cameras.push_back(QString::fromUtf8(line));
    auto view = makeView(std::optional<DropPreview>(preview));
    savePicture(*view, QStringLiteral("session-view-drop-preview"));

    DropPreviewBox& audio = view->audioDropBox();
    DropPreviewBox& cameras = view->cameraDropBox();
    ASSERT_TRUE(audio.isVisible());
    ASSERT_TRUE(cameras.isVisible());
    // Each box covers its column.
    EXPECT_EQ(placeOf(audio, *view).top(), placeOf(view->masterSection(), *view).top());
    // The audio box spans two cards, from the top of the master section to the bottom of the audio
    // still to sync, while the camera box matches its single card exactly.
    EXPECT_EQ(placeOf(audio, *view).bottom(), placeOf(view->audioToSyncSection(), *view).bottom());
    EXPECT_EQ(placeOf(cameras, *view), placeOf(view->cameraSection(), *view));
    EXPECT_EQ(audio.accent(), Palette::amber());
    EXPECT_EQ(cameras.accent(), Palette::blue());
    std::vector<QString> audioLines;
    for (QLabel* label : audio.lineLabels()) {
        audioLines.push_back(label->text());
        EXPECT_EQ(inkOf(*label), Palette::amber());
        EXPECT_EQ(label->font().pixelSize(), 12);
        EXPECT_TRUE(label->font().bold());
    }
    EXPECT_EQ(audioLines, (std::vector<QString>{"+ 3 audio files will land here",
                                                "1 without timecode: placed by waveform"}));
    std::vector<QString> cameraLines;
    for (QLabel* label : cameras.lineLabels()) {
        cameraLines.push_back(label->text());
        EXPECT_EQ(inkOf(*label), Palette::blue());
    }
    // The heading counts all seven cameras, the known CamA included. Six are listed by name and
    // the rest are summed up in the last line: 7 - 6 = 1 more.
    EXPECT_EQ(cameraLines,
              (std::vector<QString>{"7 cameras will land here", "+ CamA (2 clips), already added",
                                    "+ Drone (14 clips)", "+ GoPro1 (38 clips)", "+ GoPro2 (41 clips)",
                                    "+ Handheld (9 clips)", "+ Jib (3 clips)", "…and 1 more"}));
    // The lines lie on a dark plate at the bottom of the box, 12 inside it.
    RoundedPanel& plate = cameras.plate();
    EXPECT_EQ(plate.fill(), Palette::withOpacity(Palette::bgDeep(), 0.95));
    // The box's last row is height - 1, and 12 above it is where the plate must end.
    EXPECT_EQ(placeOf(plate, cameras).bottom(), cameras.height() - 1 - 12);
    for (QLabel* label : cameras.lineLabels())
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
    // The hint keeps its invitation.
    EXPECT_TRUE(view->dropHint().isVisible());
    EXPECT_EQ(view->dropHint().symbol().symbol(), "tray.and.arrow.down");
}

TEST_F(SessionViewTest, PictureOfADragOfKnownFiles)
{
    addShoot(h.model(), h.dir().path());
    DropPreview preview;
    // Only known audio is set and nothing new. That turns the hint red and keeps both boxes
    // hidden, unlike a known camera folder, which still gets a line in the camera box.
    preview.alreadyAudio = 2;
    auto view = makeView(std::optional<DropPreview>(preview));
    savePicture(*view, QStringLiteral("session-view-drop-known"));
    EXPECT_EQ(view->dropHint().textLabel().text(), "Already added");
    EXPECT_EQ(inkOf(view->dropHint().textLabel()), Palette::red());
    EXPECT_EQ(view->dropHint().symbol().symbol(), "exclamationmark.circle");
    EXPECT_TRUE(view->audioDropBox().isHidden());
    EXPECT_TRUE(view->cameraDropBox().isHidden());
}

} // namespace
} // namespace kn::test
