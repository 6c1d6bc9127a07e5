// The drop zones with synthesised drag-and-drop events: what reaches the
// model, the highlight, the refusal while busy, the buttons.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include "ViewHarness.h"
#include "stamp/views/DropZone.h"
#include "ui/style/BigButton.h"
#include "ui/style/Palette.h"

namespace kn {
namespace {

namespace fs = std::filesystem;
using test::named;

// Drives two DropZone widgets that share one model with hand-made drag events and button clicks,
// then checks what the zones show and what the model holds. The fixture puts a master zone and a
// clip zone on one stage widget, and drag() plays a whole drag over either of them. The kind of
// each file, not the zone it lands on, decides which list it joins. Files are added after the drop
// or click has returned, so the tests wait for the model to settle before they read its lists or
// its log.
QList<QUrl> urls(const std::vector<fs::path>& files)
{
    QList<QUrl> list;
    for (const auto& f : files)
        list << QUrl::fromLocalFile(QString::fromStdString(f.string()));
    return list;
}

class DropZoneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::useViewStyle();
        // A plain fill in the window colour, so that the saved pictures of the stage show the
        // zones on their usual ground.
        stage.setAutoFillBackground(true);
        QPalette p = stage.palette();
        p.setColor(QPalette::Window, Palette::bgWindow());
        stage.setPalette(p);
        auto* row = new QHBoxLayout(&stage);
        row->setContentsMargins(20, 20, 20, 20);
        row->setSpacing(16);
        masterZone = new DropZone(h.model(), {QStringLiteral("Master Audio"), QStringLiteral("WAV files…"),
                                              QStringLiteral("waveform"), Palette::amber(), true},
                                  &stage);
        clipZone = new DropZone(h.model(), {QStringLiteral("Camera Clips"), QStringLiteral("Clips…"),
                                            QStringLiteral("video"), Palette::blue(), false},
                                &stage);
        row->addWidget(masterZone, 1);
        row->addWidget(clipZone, 1);
        stage.resize(1240, 240);
        // Qt reports a child of a hidden window as not visible, so the isVisible() checks on
        // labels and notes need the stage to be shown first.
        stage.show();

        wav = dir.path() / "Sound" / "T1.wav";
        clip = dir.path() / "Card" / "DCIM" / "C0001.MP4";
        otherClip = dir.path() / "Card" / "DCIM" / "C0002.MP4";
        // The files are made on disk before a test drops them. "Mixed" holds one file of each
        // kind, so a single dropped folder can feed both lists.
        test::touchFiles({wav, clip, otherClip, dir.path() / "Mixed" / "T9.wav", dir.path() / "Mixed" / "A9.mov"});
    }

    // Enter, move, then drop or leave, as a drag over the zone does.
    struct DragResult {
        bool enterAccepted = false;
        bool targetedDuring = false;
        bool dropAccepted = false;
    };
    // The events and the mime data live on the stack: sendEvent() delivers at once and leaves
    // ownership with the caller, and the events only point to the data, which therefore has to
    // outlive them.
    DragResult drag(DropZone& zone, const QList<QUrl>& list, bool drop = true)
    {
        DragResult result;
        QMimeData data;
        data.setUrls(list);
        const QPoint at = zone.rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&zone, &enter);
        result.enterAccepted = enter.isAccepted();
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&zone, &move);
        // Read between the move and the end of the drag, because the zone is no longer targeted
        // once the drop is done.
        result.targetedDuring = zone.isTargeted();
        if (!drop) {
            QDragLeaveEvent leave;
            QApplication::sendEvent(&zone, &leave);
            return result;
        }
        QDropEvent dropEvent(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&zone, &dropEvent);
        // A drop counts as taken only if the event is accepted and its action is not IgnoreAction.
        // A refused drop in the busy test fails on both.
        result.dropAccepted = dropEvent.isAccepted() && dropEvent.dropAction() != Qt::IgnoreAction;
        return result;
    }

    test::TempDir dir;
    // Members are destroyed in reverse order: the stage and the zones it owns go first, then the
    // model those zones were built on, and the directory last. Moving the stage above the harness
    // would destroy the model while the zones still exist.
    test::ModelHarness h;
    QWidget stage;
    // Owned by the stage as their Qt parent, so they are not deleted here.
    DropZone* masterZone = nullptr;
    DropZone* clipZone = nullptr;
    fs::path wav, clip, otherClip;
};

TEST_F(DropZoneTest, ADropReachesTheModelOnceWithTheZonesKind)
{
    AppModel& m = h.model();
    // The spies are connected before the first drag, so that no signal is missed and the counts
    // start at zero.
    QSignalSpy masters(&m, &AppModel::masterURLsChanged);
    QSignalSpy clips(&m, &AppModel::clipURLsChanged);

    // WAV files on the clip zone are master audio, with the explanation once.
    DragResult r = drag(*clipZone, urls({wav}));
    EXPECT_TRUE(r.enterAccepted);
    EXPECT_TRUE(r.targetedDuring);
    EXPECT_TRUE(r.dropAccepted);
    EXPECT_FALSE(clipZone->isTargeted());
    ASSERT_TRUE(test::waitUntilSettled(m));
    EXPECT_EQ(masters.count(), 1);
    EXPECT_EQ(m.masterURLs(), std::vector<fs::path>{wav});
    EXPECT_EQ(test::countLines(m, QStringLiteral("Those were WAV files, so they were added as master audio")), 1u);

    // Camera files on the master zone are clips.
    drag(*masterZone, urls({clip, otherClip}));
    ASSERT_TRUE(test::waitUntilSettled(m, 1));
    EXPECT_EQ(clips.count(), 1);
    EXPECT_EQ(m.clipURLs(), (std::vector<fs::path>{clip, otherClip}));
    EXPECT_EQ(test::countLines(m, QStringLiteral("Those were video files, so they were added as camera clips")), 1u);

    // A folder of both kinds with a file, on the clip zone: one add, no explanation.
    masters.clear();
    // Both spies go back to zero, so the counts below belong to the mixed drop alone.
    clips.clear();
    // The two explanations from the earlier drops are still in the log, so only the entries from
    // this index on are searched.
    const size_t lines = m.log().size();
    drag(*clipZone, urls({dir.path() / "Mixed", dir.path() / "Card" / "DCIM" / "C0001.MP4"}));
    ASSERT_TRUE(test::waitUntilSettled(m, 2));
    EXPECT_EQ(masters.count(), 1);
    EXPECT_EQ(clips.count(), 1);
    // T1.wav was there and T9.wav comes from the folder, which makes 2. The clips were C0001 and
    // C0002; the folder brings A9.mov and the C0001 dropped again is not added twice, which makes
    // 3 and explains the "1 clip(s) added" in the log.
    EXPECT_EQ(m.masterURLs().size(), 2u);
    EXPECT_EQ(m.clipURLs().size(), 3u);
    for (size_t i = lines; i < m.log().size(); ++i)
        EXPECT_FALSE(m.log()[i].text.startsWith(QStringLiteral("Those were")));
    EXPECT_EQ(test::countLinesStartingWith(m, QStringLiteral("Camera: 1 clip(s) added")), 1u);
}

TEST_F(DropZoneTest, RefusesWhatIsNotAFile)
{
    // A web address is not a local file, so the enter is refused. drag() sends the drop all the
    // same, which makes the empty log below show that the drop adds nothing either.
    const DragResult r = drag(*clipZone, {QUrl(QStringLiteral("https://example.com/clip.mp4"))});
    EXPECT_FALSE(r.enterAccepted);
    EXPECT_FALSE(r.targetedDuring);
    EXPECT_TRUE(h.model().log().empty()) << "nothing reached the model";
}

TEST_F(DropZoneTest, TheHighlightFollowsEnterAndLeave)
{
    // Empty: dashed tertiary border, 1.5 px.
    EXPECT_TRUE(clipZone->hasDashedBorder());
    EXPECT_EQ(clipZone->borderColor(), Palette::textTertiary());
    EXPECT_DOUBLE_EQ(clipZone->borderWidth(), 1.5);
    EXPECT_EQ(clipZone->topColor(), Palette::bgCard());

    QMimeData data;
    data.setUrls(urls({clip}));
    // This event and the leave event below are sent a second time to the filled zone further down,
    // so both have to stay alive until the end of the test.
    QDragEnterEvent enter(clipZone->rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(clipZone, &enter);
    EXPECT_TRUE(clipZone->isTargeted());
    EXPECT_EQ(clipZone->borderColor(), Palette::blue());
    EXPECT_DOUBLE_EQ(clipZone->borderWidth(), 2.5);
    EXPECT_TRUE(clipZone->hasDashedBorder()) << "the empty zone's line stays dashed";
    EXPECT_EQ(clipZone->topColor(), Palette::withOpacity(Palette::blue(), 0.16));
    test::savePicture(stage, QStringLiteral("drop_zone_targeted_empty"));
    QDragLeaveEvent leave;
    QApplication::sendEvent(clipZone, &leave);
    EXPECT_FALSE(clipZone->isTargeted());
    EXPECT_DOUBLE_EQ(clipZone->borderWidth(), 1.5);

    // Filled: a solid border in the accent at 0.45; the count and its noun, no subtitle.
    clipZone->setCount(2, QStringLiteral("clips"), QStringLiteral("24.0 s of footage · 25 fps"));
    // The filled look comes from the count given to setCount(), not from the model, which has no
    // clips in this test.
    EXPECT_FALSE(clipZone->hasDashedBorder());
    EXPECT_EQ(clipZone->borderColor(), Palette::withOpacity(Palette::blue(), 0.45));
    EXPECT_FALSE(named<QLabel>(*clipZone, "DropZone.subtitle")->isVisible());
    EXPECT_TRUE(named<QLabel>(*clipZone, "DropZone.countLabel")->isVisible());
    EXPECT_EQ(named<QLabel>(*clipZone, "DropZone.caption")->text(), QStringLiteral("CAMERA CLIPS"));
    QApplication::sendEvent(clipZone, &enter);
    EXPECT_EQ(clipZone->borderColor(), Palette::blue());
    test::savePicture(stage, QStringLiteral("drop_zone_targeted_filled"));
    QApplication::sendEvent(clipZone, &leave);

    // Back to empty: no count, no detail.
    clipZone->setCount(0, QStringLiteral("clips"), QString());
    // A count of 0 has to undo everything the count of 2 changed, so the labels are checked the
    // other way round.
    EXPECT_TRUE(named<QLabel>(*clipZone, "DropZone.subtitle")->isVisible());
    EXPECT_FALSE(named<QLabel>(*clipZone, "DropZone.countLabel")->isVisible());
    EXPECT_FALSE(named<QWidget>(*clipZone, "DropZone.detail")->isVisible());
}

TEST_F(DropZoneTest, WhileBusyADropIsRefusedAndTheZoneSaysWhy)
{
    AppModel& m = h.model();
    // Keeps the model busy until release() is called, so the enter and the drop below both meet a
    // busy model.
    test::HeldScan busy(m, dir.path());
    QSignalSpy clips(&m, &AppModel::clipURLsChanged);
    // Taken once the scan is held, so that entries already in the log by then are not searched.
    const size_t lines = m.log().size();

    QMimeData data;
    data.setUrls(urls({clip}));
    QDragEnterEvent enter(clipZone->rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(clipZone, &enter);
    EXPECT_TRUE(clipZone->isTargeted()) << "the zone still lights";
    // The same label is checked three times: during the drag, after the refused drop and once the
    // model is free.
    auto* note = named<QLabel>(*clipZone, "DropZone.busyNote");
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), DropZone::busyText());
    test::savePicture(stage, QStringLiteral("drop_zone_busy"));

    QDropEvent drop(QPointF(clipZone->rect().center()), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(clipZone, &drop);
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::IgnoreAction);
    EXPECT_TRUE(note->isVisible()) << "the reason stays a moment";
    busy.release();
    // Time for a postponed add to show itself. Without it the zero count below could pass merely
    // because it was read too early.
    test::settle();
    EXPECT_EQ(clips.count(), 0);
    EXPECT_TRUE(m.clipURLs().empty());
    for (size_t i = lines; i < m.log().size(); ++i)
        EXPECT_FALSE(m.log()[i].text.startsWith(QStringLiteral("Camera: "))) << "nothing was added later either";
    EXPECT_FALSE(note->isVisible()) << "gone when the model is free";
}

TEST_F(DropZoneTest, ButtonsChooseAndClear)
{
    AppModel& m = h.model();
    std::vector<std::pair<bool, QString>> asked;
    // Takes the place of the file dialog: it notes which kind was asked for and with what message,
    // then answers at once with one file of that kind.
    m.desktop().openPanel = [&](bool forMaster, const QString& message) {
        asked.emplace_back(forMaster, message);
        return std::optional<std::vector<fs::path>>(forMaster ? std::vector<fs::path>{wav}
                                                              : std::vector<fs::path>{clip});
    };
    QTest::mouseClick(named<BigButton>(*masterZone, "DropZone.chooseButton"), Qt::LeftButton);
    // The order of the two clicks fixes the order in which the requests are recorded: master
    // first, clips second.
    QTest::mouseClick(named<BigButton>(*clipZone, "DropZone.chooseButton"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntilSettled(m, 1));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(asked[0].first);
    EXPECT_EQ(asked[0].second, QStringLiteral("Choose master audio WAV files (with timecode) or folders"));
    EXPECT_FALSE(asked[1].first);
    EXPECT_EQ(m.masterURLs().size(), 1u);
    EXPECT_EQ(m.clipURLs().size(), 1u);

    // The counts are set by hand to give both zones their filled state before the Add and Clear
    // buttons are used.
    masterZone->setCount(1, QStringLiteral("WAV file"), QString());
    clipZone->setCount(1, QStringLiteral("clip"), QString());
    test::settle();
    // If Add on the clip zone asked for masters it would get an empty list, and the clips would
    // stay at 1 instead of reaching 2.
    m.desktop().openPanel = [&](bool forMaster, const QString&) {
        return std::optional<std::vector<fs::path>>(forMaster ? std::vector<fs::path>{}
                                                              : std::vector<fs::path>{otherClip});
    };
    QTest::mouseClick(named<BigButton>(*clipZone, "DropZone.addButton"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntilSettled(m, 2));
    EXPECT_EQ(m.clipURLs().size(), 2u);

    // While busy Add and Clear are disabled; Choose… is not.
    {
        // Held only within this block: the scan has to be over before the clicks on Clear below,
        // as that button is disabled while the model is busy.
        test::HeldScan busy(m, dir.path());
        test::settle();
        EXPECT_FALSE(named<BigButton>(*clipZone, "DropZone.addButton")->isEnabled());
        EXPECT_FALSE(named<BigButton>(*clipZone, "DropZone.clearButton")->isEnabled());
        EXPECT_TRUE(named<BigButton>(*clipZone, "DropZone.chooseButton")->isEnabled());
    }
    test::settle();

    // Clear on the clip zone keeps the masters; on the master zone, the masters go.
    QTest::mouseClick(named<BigButton>(*clipZone, "DropZone.clearButton"), Qt::LeftButton);
    // Read without waiting, because clearing is finished within the click itself, unlike adding.
    EXPECT_TRUE(m.clipURLs().empty());
    EXPECT_TRUE(m.clips().empty());
    EXPECT_FALSE(m.masterURLs().empty());
    QTest::mouseClick(named<BigButton>(*masterZone, "DropZone.clearButton"), Qt::LeftButton);
    EXPECT_TRUE(m.masterURLs().empty());
}

} // namespace
} // namespace kn
