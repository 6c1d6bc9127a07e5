// Pictures of the whole stamp window in the states a user meets, each with
// the texts the window puts there. The window is driven through its own
// controls where a user would click; the shoot is the model tests' small one.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QTest>

#include "ViewHarness.h"
#include "support/WavWriter.h"
#include "stamp/views/ActionBar.h"
#include "stamp/views/ContentView.h"
#include "stamp/views/DropZone.h"
#include "stamp/views/LogView.h"
#include "ui/settings/SettingsView.h"
#include "stamp/views/StatusPanel.h"
#include "ui/widgets/Alert.h"
#include "ui/widgets/ClampedLabel.h"

namespace kn {
namespace {

namespace fs = std::filesystem;
using test::named;
using Phase = AppModel::Phase;

// The window with a dialog of it drawn where the desktop shows it: centred
// over the window's top, the window dimmed behind.
QImage withDialog(QWidget& window, QWidget& dialog)
{
    QImage picture = window.grab().toImage();
    const QImage sheet = dialog.grab().toImage();
    QPainter painter(&picture);
    painter.fillRect(picture.rect(), QColor(0, 0, 0, 90));
    const QPoint at((picture.width() - sheet.width()) / 2, 60);
    painter.fillRect(QRect(at + QPoint(3, 5), sheet.size()), QColor(0, 0, 0, 70));
    painter.drawImage(at, sheet);
    return picture;
}

void saveImage(const QImage& image, const QString& name)
{
    QDir().mkpath(QStringLiteral(KN_PICTURE_DIR));
    image.save(QStringLiteral(KN_PICTURE_DIR "/") + name + QStringLiteral(".png"));
}

class WindowPictures : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::useViewStyle();
        const test::SmallShoot& small = test::smallShoot();
        std::vector<fs::path> originals;
        for (const auto& clip : small.shoot.clips)
            originals.push_back(clip.path);
        originals.push_back(small.stranger);
        clips = test::copyClips(dir.path(), originals);
        master = small.shoot.master;
        view = std::make_unique<ContentView>(h.model());
        view->resize(1280, 880);
        view->show();
        test::settle();
    }
    void TearDown() override { view.reset(); }

    QString text(const char* name) { return test::textOf(*view, name); }

    test::TempDir dir;
    test::ModelHarness h;
    std::vector<fs::path> clips; // three that match, then one the master never heard
    fs::path master;
    std::unique_ptr<ContentView> view;
};

TEST_F(WindowPictures, FromFreshWindowToOpenLog)
{
    AppModel& m = h.model();

    // Fresh.
    test::savePicture(*view, QStringLiteral("window_1_fresh"));
    EXPECT_EQ(text("StatusPanel.headline"), QStringLiteral("Drop your master audio and camera clips to begin"));
    EXPECT_EQ(text("StatusPanel.hint"), QStringLiteral("Analysis only reads files. Nothing is written until you press Stamp."));
    auto* masterZone = named<DropZone>(*view, "ContentView.masterZone");
    EXPECT_EQ(named<QLabel>(*masterZone, "DropZone.title")->text(), QStringLiteral("Master Audio"));
    EXPECT_FALSE(named<QWidget>(*view, "ResultsTable")->isVisible());
    EXPECT_FALSE(named<QWidget>(*view, "MasterStrip")->isVisible());

    // Files added, before the analysis.
    m.add({master}, true);
    m.add(clips, false);
    ASSERT_TRUE(test::waitUntilSettled(m, 1));
    test::settle();
    test::savePicture(*view, QStringLiteral("window_2_files_added"));
    EXPECT_EQ(text("StatusPanel.headline"), QStringLiteral("Ready to analyse 4 clips"));
    EXPECT_EQ(named<QLabel>(*masterZone, "DropZone.count")->text(), QStringLiteral("1"));
    EXPECT_EQ(named<QLabel>(*masterZone, "DropZone.countLabel")->text(), QStringLiteral("WAV file"));
    EXPECT_TRUE(named<ClampedLabel>(*masterZone, "DropZone.detail")->text().startsWith(QStringLiteral("1 recording · 1 min 00 s · ")));
    EXPECT_TRUE(named<QWidget>(*view, "ResultsTable")->isVisible());
    EXPECT_TRUE(named<QWidget>(*view, "MasterStrip")->isVisible());

    // After the analysis: the stranger needs attention.
    QTest::mouseClick(named<QAbstractButton>(*view, "ActionBar.analyseButton"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::analyzed; }));
    test::settle();
    test::savePicture(*view, QStringLiteral("window_3_analysed"));
    EXPECT_EQ(text("StatusPanel.headline"), QStringLiteral("1 clip needs attention"));
    EXPECT_TRUE(text("StatusPanel.hint").startsWith(QStringLiteral("Analysed in ")));
    EXPECT_EQ(named<QAbstractButton>(*view, "ActionBar.analyseButton")->text(), QStringLiteral("Analyse Again"));
    EXPECT_EQ(named<QAbstractButton>(*view, "ActionBar.stampButton")->text(), QStringLiteral("Stamp 3 Files"));
    // The clip detail breaks between its facts: "4 cameras" stays whole.
    auto* clipZone = named<DropZone>(*view, "ContentView.clipZone");
    const QStringList clipLines = named<ClampedLabel>(*clipZone, "DropZone.detail")->shownLines();
    EXPECT_TRUE(clipLines.constLast().endsWith(QStringLiteral("4 cameras")))
        << clipLines.join(QLatin1Char('|')).toStdString();

    // Dry run on.
    QTest::mouseClick(named<QAbstractButton>(*view, "ContentView.dryRun"), Qt::LeftButton);
    test::settle();
    test::savePicture(*view, QStringLiteral("window_4_dry_run"));
    EXPECT_TRUE(m.dryRun());
    EXPECT_EQ(text("StatusPanel.hint"), QStringLiteral("Dry run is on: export the report, nothing will be written"));
    EXPECT_FALSE(named<QWidget>(*view, "ActionBar.stampButton")->isVisible());
    QTest::mouseClick(named<QAbstractButton>(*view, "ContentView.dryRun"), Qt::LeftButton);
    test::settle();

    // The stamp confirmation.
    QTest::mouseClick(named<QAbstractButton>(*view, "ActionBar.stampButton"), Qt::LeftButton);
    test::settle();
    Alert* alert = view->stampConfirmation();
    ASSERT_TRUE(alert);
    saveImage(withDialog(*view, *alert), QStringLiteral("window_5_stamp_confirmation"));
    EXPECT_EQ(alert->title(), QStringLiteral("Stamp 3 files in place?"));
    QTest::mouseClick(named<QAbstractButton>(*alert, "ContentView.stampConfirmation.cancel"), Qt::LeftButton);
    test::settle();
    EXPECT_FALSE(m.showConfirmStamp());

    // The settings sheet.
    QTest::mouseClick(named<QAbstractButton>(*view, "ContentView.settingsButton"), Qt::LeftButton);
    test::settle();
    SettingsView* sheet = view->settingsSheet();
    ASSERT_TRUE(sheet);
    saveImage(withDialog(*view, *sheet), QStringLiteral("window_6_settings"));
    EXPECT_EQ(named<QLabel>(*sheet, "SettingsView.thresholdLabel")->text(), QStringLiteral("60%"));
    sheet->reject();
    test::settle();

    // The log pane open.
    QTest::mouseClick(named<QAbstractButton>(*view, "ActionBar.logToggle"), Qt::LeftButton);
    test::settle();
    ASSERT_TRUE(view->logView());
    m.log(QStringLiteral("A line that arrives while the pane is open"));
    test::settle();
    test::savePicture(*view, QStringLiteral("window_7_log_open"));
    EXPECT_EQ(view->logView()->height(), 200);
}

// The window at its smallest: the master zone keeps its timecode span in
// view, taken from the recordings with timecode (a room tone without any
// counts from zero), and the clip zone keeps "4 cameras" together. After the
// analysis one ready clip is unticked, so the table shows a ticked box, one
// that can be ticked and one that cannot.
TEST_F(WindowPictures, AtTheSmallestSizeTheMasterSpanStaysInView)
{
    AppModel& m = h.model();
    test::WavDescription tone;
    tone.frames = 48000 * 8;
    tone.sample = test::whiteNoise(0.05, 7);
    const fs::path roomTone = dir / "Sound" / "Room tone.wav";
    fs::create_directories(roomTone.parent_path());
    test::writeWav(roomTone, tone);
    view->resize(1100, 760);
    m.add({master, roomTone}, true);
    m.add(clips, false);
    ASSERT_TRUE(test::waitUntilSettled(m, 1));
    test::settle();
    QTest::mouseClick(named<QAbstractButton>(*view, "ActionBar.analyseButton"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::analyzed; }));
    m.toggleSelected(clips[1]);
    test::settle();
    test::savePicture(*view, QStringLiteral("window_8_smallest"));
    ASSERT_EQ(view->size(), QSize(1100, 760));

    auto* masterZone = named<DropZone>(*view, "ContentView.masterZone");
    auto* masterDetail = named<ClampedLabel>(*masterZone, "DropZone.detail");
    ASSERT_EQ(m.segments().size(), 2u);
    EXPECT_TRUE(masterDetail->text().endsWith(QStringLiteral("\n10:00:00:00 – 10:01:00:00")))
        << masterDetail->text().toStdString();
    const QStringList masterLines = masterDetail->shownLines();
    ASSERT_FALSE(masterLines.isEmpty());
    EXPECT_EQ(masterLines.back(), QStringLiteral("10:00:00:00 – 10:01:00:00")) << masterLines.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(masterDetail->isCut()) << masterLines.join(QLatin1Char('|')).toStdString();

    auto* clipZone = named<DropZone>(*view, "ContentView.clipZone");
    auto* clipDetail = named<ClampedLabel>(*clipZone, "DropZone.detail");
    ASSERT_TRUE(clipDetail->text().endsWith(QStringLiteral(" · 4 cameras"))) << clipDetail->text().toStdString();
    const QStringList clipLines = clipDetail->shownLines();
    EXPECT_FALSE(clipDetail->isCut());
    EXPECT_TRUE(std::any_of(clipLines.begin(), clipLines.end(),
                            [](const QString& line) { return line.endsWith(QStringLiteral("4 cameras")); }))
        << clipLines.join(QLatin1Char('|')).toStdString();
}

} // namespace
} // namespace kn
