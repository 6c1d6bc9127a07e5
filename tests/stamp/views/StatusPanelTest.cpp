// The status panel and the master strip on a real shoot: idle, analysing,
// needing attention, done; the strip's badges; the issue box's limit.

#include <condition_variable>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "ViewHarness.h"
#include "stamp/views/MasterStrip.h"
#include "stamp/views/StatusPanel.h"
#include "support/Gate.h"
#include "support/Process.h"
#include "support/WavWriter.h"
#include "ui/style/Palette.h"
#include "ui/style/Pill.h"
#include "ui/style/SymbolView.h"
#include "ui/widgets/ClampedLabel.h"
#include "ui/widgets/LinearProgress.h"
#include "ui/widgets/SymbolCircle.h"

namespace kn {
namespace {

namespace fs = std::filesystem;
using Phase = AppModel::Phase;
using Status = ClipResult::Status;
using test::named;


// A window-coloured stage holding the panel and the strip, as the window stacks them.
class PanelStage : public QWidget {
public:
    explicit PanelStage(AppModel& model)
    {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, Palette::bgWindow());
        setPalette(p);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(20, 20, 20, 20);
        column->setSpacing(16);
        panel = new StatusPanel(model, this);
        strip = new MasterStrip(model, this);
        column->addWidget(panel);
        column->addWidget(strip);
        column->addStretch(1);
        // As in the window: the strip only while there are master summaries.
        strip->setVisible(!model.segments().empty());
        QObject::connect(&model, &AppModel::segmentsChanged, strip,
                         [this, &model] { strip->setVisible(!model.segments().empty()); });
        resize(1000, 420);
        show();
    }

    StatusPanel* panel;
    MasterStrip* strip;
};

QString text(QWidget& root, const char* name)
{
    return test::textOf(root, name);
}

// A master whose header claims 65,535 channels of 16 frames each, at 10:00.
fs::path writeWideMaster(const fs::path& folder)
{
    test::WavDescription d;
    d.bitsPerSample = 16;
    d.channels = 65535;
    d.frames = 16;
    test::BextInfo bext;
    bext.timeReference = 48000ull * 36000;
    d.bext = bext;
    const fs::path wav = folder / "Sound" / "WIDE.WAV";
    fs::create_directories(wav.parent_path());
    test::writeWav(wav, d);
    return wav;
}

// Two parts of one recording split by the recorder (timecode running on), and
// a room tone without any timecode.
std::vector<fs::path> writeMoreMasters(const fs::path& folder)
{
    const int64_t rate = 48000;
    const int64_t start = int64_t(11) * 3600 * rate;
    const int64_t frames = rate * 8;
    const auto part = [&](const char* name, uint64_t timeReference, bool withBext) {
        test::WavDescription d;
        d.channels = 2;
        d.frames = frames;
        d.sample = test::whiteNoise(0.1, 3);
        if (withBext) {
            test::BextInfo bext;
            bext.originationDate = "2024-05-01";
            bext.originationTime = "11:00:00";
            bext.timeReference = timeReference;
            d.bext = bext;
        }
        test::IxmlInfo ixml;
        ixml.timecodeRate = "25/1";
        ixml.trackNames = {"Boom", "Lav"};
        d.ixml = ixml;
        const fs::path file = folder / name;
        test::writeWav(file, d);
        return file;
    };
    fs::create_directories(folder);
    return {part("SC20_T1.wav", start, true), part("SC20_T2.wav", start + frames, true),
            part("Room tone.wav", 0, false)};
}

TEST(StatusPanelPictures, IdleAnalysingAttentionAndDone)
{
    test::useViewStyle();
    test::TempDir dir;
    test::ModelHarness h;
    AppModel& m = h.model();
    PanelStage stage(m);
    StatusPanel& panel = *stage.panel;

    // Idle, nothing added.
    test::settle();
    test::savePicture(stage, QStringLiteral("status_1_idle"));
    EXPECT_EQ(text(panel, "StatusPanel.headline"), QStringLiteral("Drop your master audio and camera clips to begin"));
    auto* icon = named<SymbolCircle>(panel, "StatusPanel.icon");
    EXPECT_EQ(icon->symbolView().symbol(), QStringLiteral("arrow.down.doc"));
    EXPECT_EQ(icon->symbolView().color(), Palette::textSecondary());
    EXPECT_FALSE(icon->symbolView().isPulsing());
    EXPECT_FALSE(named<QWidget>(panel, "StatusPanel.progressBar")->isVisible());
    EXPECT_FALSE(named<QWidget>(panel, "StatusPanel.counters")->isVisible());
    EXPECT_FALSE(named<QWidget>(panel, "StatusPanel.issueBox")->isVisible());

    // The shoot, its extra masters, and copies of its clips (stamping writes them).
    const test::SmallShoot& small = test::smallShoot();
    std::vector<fs::path> originals;
    for (const auto& clip : small.shoot.clips)
        originals.push_back(clip.path);
    originals.push_back(small.stranger);
    const std::vector<fs::path> clips = test::copyClips(dir.path(), originals);
    std::vector<fs::path> masters = writeMoreMasters(dir.path() / "Sound");
    masters.push_back(small.shoot.master);
    m.add(masters, true);
    m.add(clips, false);
    ASSERT_TRUE(test::waitUntilSettled(m, 1));
    test::settle();
    EXPECT_EQ(text(panel, "StatusPanel.headline"), QStringLiteral("Ready to analyse 4 clips"));

    // Analysing: caught at the first progress past a fifth, the panel drawn as it stands then.
    bool caught = false;
    QString headline, percent, remaining;
    bool barShown = false, figuresShown = false, countersShown = true, pulsing = false;
    QObject::connect(&m, &AppModel::progressChanged, &panel, [&] {
        if (caught || m.phase() != Phase::analyzing || m.progress() < 0.2)
            return;
        caught = true;
        panel.refresh();
        test::savePicture(stage, QStringLiteral("status_2_analysing"));
        headline = text(panel, "StatusPanel.headline");
        percent = text(panel, "StatusPanel.percent");
        remaining = text(panel, "StatusPanel.remaining");
        barShown = named<QWidget>(panel, "StatusPanel.progressBar")->isVisible();
        figuresShown = named<QWidget>(panel, "StatusPanel.figures")->isVisible();
        countersShown = named<QWidget>(panel, "StatusPanel.counters")->isVisible();
        pulsing = icon->symbolView().isPulsing();
        EXPECT_EQ(icon->symbolView().symbol(), QStringLiteral("waveform.badge.magnifyingglass"));
        EXPECT_EQ(icon->symbolView().color(), Palette::amber());
        EXPECT_EQ(named<LinearProgress>(panel, "StatusPanel.progressBar")->tint(), Palette::amber());
    });
    m.analyze();
    ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::analyzed; }));
    test::settle();
    ASSERT_TRUE(caught);
    EXPECT_FALSE(headline.isEmpty());
    EXPECT_TRUE(percent.endsWith(QLatin1Char('%'))) << percent.toStdString();
    EXPECT_GE(percent.chopped(1).toInt(), 20);
    EXPECT_TRUE(remaining == QStringLiteral("estimating…")
                || (remaining.startsWith(QStringLiteral("about ")) && remaining.endsWith(QStringLiteral(" left"))))
        << remaining.toStdString();
    EXPECT_TRUE(barShown);
    EXPECT_TRUE(figuresShown);
    EXPECT_FALSE(countersShown);
    EXPECT_TRUE(pulsing);

    // One clip needs attention.
    test::savePicture(stage, QStringLiteral("status_3_attention"));
    EXPECT_EQ(text(panel, "StatusPanel.headline"), QStringLiteral("1 clip needs attention"));
    EXPECT_EQ(icon->symbolView().symbol(), QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(icon->symbolView().color(), Palette::orange());
    EXPECT_FALSE(icon->symbolView().isPulsing());
    EXPECT_FALSE(named<QWidget>(panel, "StatusPanel.progressBar")->isVisible());
    EXPECT_EQ(text(panel, "StatusPanel.counter.ready"), QStringLiteral("3"));
    EXPECT_EQ(test::colorOf(panel, "StatusPanel.counter.ready"), Palette::green());
    EXPECT_EQ(text(panel, "StatusPanel.counter.needAttention"), QStringLiteral("1"));
    EXPECT_EQ(test::colorOf(panel, "StatusPanel.counter.needAttention"), Palette::orange());
    EXPECT_EQ(test::colorOf(panel, "StatusPanel.counter.stamped"), Palette::textTertiary());
    EXPECT_EQ(text(panel, "StatusPanel.counterLabel.needAttention"), QStringLiteral("need attention"));
    const std::vector<IssueRow>& issues = panel.issues();
    const auto stranger = std::find_if(issues.begin(), issues.end(), [](const IssueRow& row) {
        return row.text.startsWith(QStringLiteral("X002.mp4: Low confidence"));
    });
    ASSERT_NE(stranger, issues.end());
    EXPECT_EQ(stranger->severity, Issue::Severity::warning);
    const auto shownRows = panel.findChildren<ClampedLabel*>(QStringLiteral("StatusPanel.issueText"));
    EXPECT_EQ(shownRows.size(), qsizetype(std::min(issues.size(), kIssueBoxRows)));
    const auto shownIcons = panel.findChildren<SymbolView*>(QStringLiteral("StatusPanel.issueIcon"));
    const auto strangerIcon = std::find_if(shownIcons.begin(), shownIcons.end(), [&](SymbolView* v) {
        return v->parentWidget()->findChild<ClampedLabel*>()->text() == stranger->text;
    });
    ASSERT_NE(strangerIcon, shownIcons.end());
    EXPECT_EQ((*strangerIcon)->symbol(), QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ((*strangerIcon)->color(), Palette::orange());

    // The master strip: three recordings with their badges.
    test::savePicture(*stage.strip, QStringLiteral("master_strip"));
    const auto cards = stage.strip->findChildren<QWidget*>(QStringLiteral("MasterStrip.segment"));
    ASSERT_EQ(cards.size(), 3);
    std::vector<QString> badges;
    for (QWidget* card : cards) {
        QString line = card->findChild<QLabel*>(QStringLiteral("MasterStrip.name"))->text() + QStringLiteral(":");
        for (Pill* pill : card->findChildren<Pill*>())
            line += QStringLiteral(" [") + pill->text() + QStringLiteral("]");
        badges.push_back(line);
    }
    std::sort(badges.begin(), badges.end());
    EXPECT_EQ(badges, (std::vector<QString>{QStringLiteral("Room tone: [No timecode]"),
                                            QStringLiteral("SC12_T1: [LTC track] [Embedded TC]"),
                                            QStringLiteral("SC20_T1 … SC20_T2: [2 files] [Embedded TC]")}));

    // Done: the three ready clips stamped and read back.
    m.stamp();
    ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::done; }));
    test::settle();
    test::savePicture(stage, QStringLiteral("status_4_done"));
    EXPECT_EQ(text(panel, "StatusPanel.headline"), QStringLiteral("3 files stamped and verified"));
    EXPECT_EQ(text(panel, "StatusPanel.hint"),
              QStringLiteral("Import into DaVinci Resolve and use Auto Sync Audio → Based on Timecode"));
    EXPECT_EQ(text(panel, "StatusPanel.counter.stamped"), QStringLiteral("3"));
    EXPECT_EQ(test::colorOf(panel, "StatusPanel.counter.stamped"), Palette::blue());

    // Restored: the panel says what was undone and offers the next step.
    m.restoreOriginals();
    test::settle();
    test::savePicture(stage, QStringLiteral("status_5_restored"));
    EXPECT_EQ(m.phase(), Phase::done) << "restoring leaves the phase";
    EXPECT_EQ(text(panel, "StatusPanel.headline"), QStringLiteral("3 files restored to the original"));
    EXPECT_EQ(text(panel, "StatusPanel.hint"),
              QStringLiteral("Each file is back exactly as it was. Analyse again to stamp anew."));
    EXPECT_EQ(text(panel, "StatusPanel.counter.stamped"), QStringLiteral("0"));
}

// Eight recordings, each on its own clock, far wider than the strip: a mouse
// wheel turned the usual way moves the row sideways, the edges say where more
// cards lie, and at either end the turn is left to the page.
TEST(MasterStrip, AVerticalWheelMovesAnOverflowingRowSideways)
{
    test::useViewStyle();
    test::TempDir dir;
    std::vector<fs::path> masters;
    for (int i = 0; i < 8; ++i) {
        test::WavDescription d;
        d.channels = 2;
        d.frames = 4800;
        test::BextInfo bext;
        bext.timeReference = uint64_t(10 + i) * 3600 * 48000;
        d.bext = bext;
        test::IxmlInfo ixml;
        ixml.timecodeRate = "25/1";
        ixml.trackNames = {"Boom", "Lav"};
        d.ixml = ixml;
        masters.push_back(dir / ("SC3" + std::to_string(i) + "_T1.wav"));
        test::writeWav(masters.back(), d);
    }
    test::ModelHarness h;
    AppModel& m = h.model();
    m.add(masters, true);
    ASSERT_TRUE(test::waitUntilSettled(m));
    ASSERT_EQ(m.segments().size(), 8u);
    PanelStage stage(m);
    test::settle();

    MasterStrip& strip = *stage.strip;
    auto* scroller = named<QScrollArea>(strip, "MasterStrip.scroller");
    QScrollBar* bar = scroller->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the row overflows";

    // One notch of a wheel towards the user, as a mouse sends it.
    const auto turn = [&](int notches) {
        const QPointF at(scroller->viewport()->width() / 2.0, scroller->viewport()->height() / 2.0);
        QWheelEvent wheel(at, scroller->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(scroller->viewport(), &wheel);
        return wheel.isAccepted();
    };
    EXPECT_TRUE(turn(1));
    const int moved = bar->value();
    ASSERT_GT(moved, 0);
    EXPECT_TRUE(turn(-1)) << "and back";
    EXPECT_EQ(bar->value(), 0);

    auto* moreLeft = named<QWidget>(strip, "MasterStrip.moreLeft");
    auto* moreRight = named<QWidget>(strip, "MasterStrip.moreRight");
    ASSERT_TRUE(moreLeft && moreRight);
    EXPECT_FALSE(moreLeft->isVisible());
    EXPECT_TRUE(moreRight->isVisible());
    EXPECT_TRUE(turn(1));
    EXPECT_TRUE(moreLeft->isVisible());
    EXPECT_TRUE(moreRight->isVisible());
    test::savePicture(stage, QStringLiteral("master_strip_scrolled"));
    EXPECT_TRUE(turn(-1)) << "and back";
    EXPECT_EQ(bar->value(), 0);
    EXPECT_FALSE(turn(-1)) << "at the start the page scrolls";

    // The chevron moves the row on by most of its width.
    QTest::mouseClick(moreRight, Qt::LeftButton);
    EXPECT_GT(bar->value(), moved);
    while (bar->value() < bar->maximum())
        ASSERT_TRUE(turn(1));
    EXPECT_FALSE(moreRight->isVisible());
    EXPECT_FALSE(turn(1)) << "at the end the page scrolls";

    // A row that fits leaves every wheel to the page.
    m.clearMasters();
    m.add({masters[0]}, true);
    ASSERT_TRUE(test::waitUntilSettled(m));
    test::settle();
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_FALSE(moreLeft->isVisible());
    EXPECT_FALSE(moreRight->isVisible());
    EXPECT_FALSE(turn(1));
}

// A master whose header claims 65,535 channels: its card lists a few of
// them on its one line and says how many more there are, rather than every
// label of the header.
TEST(MasterStrip, AHeaderClaiming65535ChannelsShowsAFewAndHowManyMore)
{
    test::useViewStyle();
    test::TempDir dir;
    const fs::path wav = writeWideMaster(dir.path());
    test::ModelHarness h;
    AppModel& m = h.model();
    m.add({wav}, true);
    ASSERT_TRUE(test::waitUntilSettled(m));
    ASSERT_EQ(m.segments().size(), 1u);
    PanelStage stage(m);
    test::settle();
    test::savePicture(*stage.strip, QStringLiteral("master_strip_65535_channels"));

    auto* facts = named<ClampedLabel>(*stage.strip, "MasterStrip.facts");
    ASSERT_TRUE(facts);
    EXPECT_LT(facts->text().size(), 400) << "the labels of 32 channels at most";
    const QStringList shown = facts->shownLines();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_FALSE(facts->isCut()) << "the list is cut between labels, not by the line";
    // As many labels as fit, in their order, and a count of every channel not named.
    static const QRegularExpression line(QStringLiteral("^0\\.0 s · rate n/a · Ch1((?: · Ch\\d+)*) \\+ (\\d+) more$"));
    const QRegularExpressionMatch match = line.match(shown[0]);
    ASSERT_TRUE(match.hasMatch()) << shown[0].toStdString();
    const qsizetype named = 1 + match.captured(1).count(QStringLiteral(" · "));
    EXPECT_GE(named, 2) << "a card of its width names a few channels";
    EXPECT_LT(named, 32) << "and not every listed one";
    EXPECT_TRUE(shown[0].contains(QStringLiteral("Ch%1 + ").arg(named))) << "the labels are the first ones";
    EXPECT_EQ(match.captured(2).toLongLong(), 65535 - named);
    EXPECT_LE(facts->width(), stage.strip->width());
}

// A master whose header claims 65,535 channels, and Cancel pressed while the
// analysis reads its audio: the reading made nothing, so the master card
// goes on showing what the headers say (every channel, as before Analyse),
// not the channels of a take read in part or of none.
TEST(MasterStrip, ACancelWhileTheMasterIsReadLeavesItsCardAsTheHeadersGaveIt)
{
    test::useViewStyle();
    test::TempDir dir;
    const fs::path wav = writeWideMaster(dir.path());
    test::ModelHarness h;
    AppModel& m = h.model();
    m.add({wav}, true);
    std::vector<fs::path> clips;
    for (const test::ShootClip& clip : test::smallShoot().shoot.clips)
        clips.push_back(clip.path);
    m.add(clips, false);
    ASSERT_TRUE(test::waitUntil([&] { return !m.isProbing() && !m.isBusy(); }));
    PanelStage stage(m);
    test::settle();
    ASSERT_EQ(m.segments().size(), 1u);
    const SegmentSummary headers = m.segments()[0];
    auto* facts = named<ClampedLabel>(*stage.strip, "MasterStrip.facts");
    ASSERT_TRUE(facts);
    const QString before = facts->text();
    ASSERT_TRUE(before.startsWith(QStringLiteral("0.0 s · rate n/a · Ch1 · Ch2"))) << before.toStdString();

    // Pressed before the reading has looked at any channel: the run waits
    // to start until then.
    const auto gate = std::make_shared<test::Gate>();
    const auto releaseGate = qScopeGuard([gate] { gate->open(); });
    m.setRunHookForTesting([gate](AppModel::RunMoment moment) {
        if (moment == AppModel::RunMoment::starting)
            gate->wait();
    });
    m.analyze();
    ASSERT_EQ(m.phase(), Phase::analyzing);
    m.cancel();
    gate->open();
    ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::analyzed; }));
    test::settle();
    test::savePicture(stage, QStringLiteral("status_cancelled_while_reading"));
    ASSERT_TRUE(m.analysisCancelled());

    ASSERT_EQ(m.segments().size(), 1u);
    SegmentSummary after = m.segments()[0];
    after.id = headers.id; // each summary is a new value
    EXPECT_EQ(after, headers);
    facts = named<ClampedLabel>(*stage.strip, "MasterStrip.facts");
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->text(), before);
    EXPECT_TRUE(text(*stage.panel, "StatusPanel.hint").startsWith(QStringLiteral("Analysis cancelled after ")))
        << text(*stage.panel, "StatusPanel.hint").toStdString();
}

// Every clip matched against the master files that could be read, beside one
// that could not: the card lists that file, so its headline does not say
// "no issues" but names what it cannot read.
TEST(StatusPanel, AllClipsMatchedBesideAnUnreadableMasterFileIsNotCalledNoIssues)
{
    test::useViewStyle();
    test::ModelHarness h;
    AppModel& m = h.model();
    const test::SmallShoot& small = test::smallShoot();
    const fs::path broken = h.dir() / "Sound" / "T9.WAV";
    fs::create_directories(broken.parent_path());
    test::writeAll(broken, "not a recording");
    m.add({small.shoot.master, broken}, true);
    std::vector<fs::path> clips;
    for (const test::ShootClip& clip : small.shoot.clips)
        clips.push_back(clip.path);
    m.add(clips, false);
    ASSERT_TRUE(test::waitUntilSettled(m, 1));
    EXPECT_EQ(m.unreadableMasterFiles(), 1u);
    PanelStage stage(m);
    m.analyze();
    ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::analyzed; }));
    test::settle();
    test::savePicture(stage, QStringLiteral("status_matched_beside_unreadable_master"));
    ASSERT_EQ(m.readyClips(), 3);
    EXPECT_EQ(m.unreadableMasterFiles(), 1u);

    StatusPanel& panel = *stage.panel;
    EXPECT_EQ(text(panel, "StatusPanel.headline"), QStringLiteral("All 3 clips matched — 1 master file can't be read"));
    ASSERT_FALSE(panel.issues().empty());
    EXPECT_TRUE(panel.issues()[0].text.startsWith(QStringLiteral("Can't read T9.WAV — ")))
        << panel.issues()[0].text.toStdString();
    auto* icon = named<SymbolCircle>(panel, "StatusPanel.icon");
    EXPECT_EQ(icon->symbolView().symbol(), QStringLiteral("exclamationmark.triangle.fill"));
}

// A run cancelled part way: the clips it matched keep their verdicts, the
// stranger it was still looking at waits. The card asks for another analysis
// and says the run was cancelled; it shows no success.
TEST(StatusPanel, ACancelledRunShowsNoSuccess)
{
    test::useViewStyle();
    test::ModelHarness h;
    AppModel& m = h.model();
    const test::SmallShoot& small = test::smallShoot();
    std::vector<fs::path> clips;
    for (const auto& clip : small.shoot.clips)
        clips.push_back(clip.path);
    clips.push_back(small.stranger);
    m.add({small.shoot.master}, true);
    m.add(clips, false);
    ASSERT_TRUE(test::waitUntilSettled(m, 1));
    PanelStage stage(m);

    // The stranger's matching is held as it starts until Cancel has been
    // pressed (at the first clip matched), so it cannot end with a verdict.
    const auto gate = std::make_shared<test::Gate>();
    const auto releaseGate = qScopeGuard([gate] { gate->open(); });
    m.setClipVerdictHookForTesting([gate, stranger = small.stranger.filename()](const ClipResult& clip) {
        if (clip.id.filename() != stranger || clip.status != Status::analyzing)
            return;
        gate->wait();
    });
    bool cancelled = false;
    QObject::connect(&m, &AppModel::clipChanged, &stage, [&](int row) {
        if (cancelled || m.clips()[static_cast<size_t>(row)].status != Status::matched)
            return;
        cancelled = true;
        m.cancel();
        gate->open();
    });
    m.analyze();
    ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::analyzed; }));
    test::settle();
    test::savePicture(stage, QStringLiteral("status_cancelled"));
    ASSERT_TRUE(cancelled);
    ASSERT_EQ(test::rowNamed(m, small.stranger.filename().string())->status, Status::waiting);
    ASSERT_TRUE(m.hasResults());
    ASSERT_TRUE(stage.panel->issues().empty()) << "nothing else asks for the user's eye";

    StatusPanel& panel = *stage.panel;
    EXPECT_TRUE(text(panel, "StatusPanel.headline").endsWith(QStringLiteral(" not analysed yet — analyse again")))
        << text(panel, "StatusPanel.headline").toStdString();
    EXPECT_TRUE(text(panel, "StatusPanel.hint").startsWith(QStringLiteral("Analysis cancelled after ")))
        << text(panel, "StatusPanel.hint").toStdString();
    auto* icon = named<SymbolCircle>(panel, "StatusPanel.icon");
    EXPECT_EQ(icon->symbolView().symbol(), QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(icon->symbolView().color(), Palette::orange());
}

// Cancel pressed while the first clips are being matched, before any has its
// verdict: the card shows the run was cancelled, as one cancelled part way
// does, and not a fresh start.
TEST(StatusPanel, ARunCancelledBeforeAnyVerdictShowsItWasCancelled)
{
    test::useViewStyle();
    test::ModelHarness h;
    AppModel& m = h.model();
    m.add({test::smallShoot().shoot.folder}, false);
    ASSERT_TRUE(test::waitUntil([&] { return !m.isProbing() && !m.isBusy(); }));
    PanelStage stage(m);

    // Every clip's matching is held as it starts until Cancel has been
    // pressed, so none can reach a verdict.
    const auto gate = std::make_shared<test::Gate>();
    const auto releaseGate = qScopeGuard([gate] { gate->open(); });
    m.setClipVerdictHookForTesting([gate](const ClipResult& clip) {
        if (clip.status == Status::analyzing)
            gate->wait();
    });
    m.analyze();
    ASSERT_TRUE(test::waitUntil([&] {
        return std::any_of(m.clips().begin(), m.clips().end(),
                           [](const ClipResult& c) { return c.status == Status::analyzing; });
    }));
    m.cancel();
    gate->open();
    ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::analyzed; }));
    test::settle();
    test::savePicture(stage, QStringLiteral("status_cancelled_early"));
    ASSERT_FALSE(m.hasResults()) << "no clip has its verdict";
    ASSERT_TRUE(m.analysisCancelled());

    StatusPanel& panel = *stage.panel;
    EXPECT_EQ(text(panel, "StatusPanel.headline"), QStringLiteral("4 clips not analysed yet — analyse again"));
    EXPECT_TRUE(text(panel, "StatusPanel.hint").startsWith(QStringLiteral("Analysis cancelled after ")))
        << text(panel, "StatusPanel.hint").toStdString();
    auto* icon = named<SymbolCircle>(panel, "StatusPanel.icon");
    EXPECT_EQ(icon->symbolView().symbol(), QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(icon->symbolView().color(), Palette::orange());
}

// Master files none of which can be read: the card says the master audio
// cannot be read and why for each file, and blames no clip.
TEST(StatusPanel, MasterFilesNoneOfWhichCanBeReadAreNamedNotTheClips)
{
    test::useViewStyle();
    test::ModelHarness h;
    AppModel& m = h.model();
    const fs::path sound = h.dir() / "Sound";
    fs::create_directories(sound);
    test::writeAll(sound / "T001.WAV", "not a recording");
    test::writeAll(sound / "T002.WAV", "RIFF");
    m.add({sound / "T001.WAV", sound / "T002.WAV"}, true);
    m.add(test::smallShootClips(), false);
    ASSERT_TRUE(test::waitUntil([&] { return !m.isProbing() && !m.isBusy(); }));
    PanelStage stage(m);
    m.analyze(); // waits, as without master audio
    test::settle();
    test::savePicture(stage, QStringLiteral("status_master_unreadable"));

    StatusPanel& panel = *stage.panel;
    EXPECT_EQ(text(panel, "StatusPanel.headline"),
              QStringLiteral("Can't read the master audio — add recordings that can be read"));
    EXPECT_EQ(text(panel, "StatusPanel.hint"),
              QStringLiteral("Nothing to match the clips against yet: the list below says why each master file "
                             "can't be read."));
    std::vector<QString> rows;
    for (const IssueRow& row : panel.issues())
        rows.push_back(row.text);
    ASSERT_EQ(rows.size(), 3u) << "each master file, and the clip without sound";
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("Can't read T001.WAV — "))) << rows[0].toStdString();
    EXPECT_TRUE(rows[1].startsWith(QStringLiteral("Can't read T002.WAV — "))) << rows[1].toStdString();
    EXPECT_EQ(rows[2], QStringLiteral("X001.mp4: No audio track to match"));
    auto* icon = named<SymbolCircle>(panel, "StatusPanel.icon");
    EXPECT_EQ(icon->symbolView().symbol(), QStringLiteral("arrow.down.doc"));
}

TEST(StatusPanel, ListsEightFindingsAndCountsTheRest)
{
    test::useViewStyle();
    test::TempDir dir;
    test::ModelHarness h;
    StatusPanel panel(h.model());
    std::vector<ClipResult> rows;
    for (int i = 0; i < 12; ++i) {
        ClipResult row = test::clipRow(dir.path() / "CamA" / ("F" + std::to_string(i) + ".MP4"), Status::failed);
        row.note = "No audio track to match";
        rows.push_back(row);
    }
    test::giveRows(h.model(), rows);
    EXPECT_EQ(panel.issues().size(), 12u);
    EXPECT_EQ(panel.findChildren<ClampedLabel*>(QStringLiteral("StatusPanel.issueText")).size(), 8);
    EXPECT_EQ(text(panel, "StatusPanel.more"), QStringLiteral("+ 4 more in the table and log"));
    const auto icons = panel.findChildren<SymbolView*>(QStringLiteral("StatusPanel.issueIcon"));
    ASSERT_FALSE(icons.isEmpty());
    EXPECT_EQ(icons.first()->symbol(), QStringLiteral("exclamationmark.octagon.fill"));
    EXPECT_EQ(icons.first()->color(), Palette::red());
}

} // namespace
} // namespace kn
