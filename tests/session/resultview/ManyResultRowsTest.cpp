// The result card with thousands of rows in the whole window: only the rows
// in sight are made, yet every row keeps its place in the scrolled column and
// is made, with its own texts and height, when it scrolls into sight; rows
// that wrap are as tall as their remarks need at every width; the keyboard
// focus and a selection elsewhere in the window survive the scrolling; a
// recording with 65,535 items' worth of channels costs the window no more
// rows than a screenful. The heights worked out without rows are those of
// the rows made.

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include <QApplication>
#include <QFontMetrics>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "ResultHarness.h"
#include "session/views/NameField.h"
#include "session/views/ResultList.h"
#include "session/views/ResultRow.h"
#include "session/views/ResultRowHeights.h"
#include "session/views/ResultView.h"
#include "session/views/SessionCard.h"
#include "session/views/SessionView.h"
#include "ui/widgets/ClampedLabel.h"

namespace kn {
namespace {

using Section = ResultView::Section;

constexpr int kWidth = 1400;
constexpr int kHeight = 900;
// A screenful of rows and a few more either side, with room to spare.
constexpr size_t kMostRowsMade = 40;

// Remarks that wrap onto two or three lines in a window of any width here.
const std::string kLongNote =
    "Recorder clock drift 41 ppm: placed for the middle, \u00b10.8 frames at the ends \u00b7 Recorded together "
    "with 3 other file(s) \u00b7 Sample-accurate: +0.42 ms, speed 99.9959 %, cut at 3 quiet moments";

// `recordings` audio items (every seventh with long remarks), `clips` clips
// of one camera, the last `left` of them not placed.
SessionResult manyResult(size_t recordings, size_t clips, size_t left)
{
    SessionResult r;
    r.name = "Many";
    r.rate = {25, 1};
    r.startFrame = 900000;
    r.endFrame = 900000 + 25 * 3600;
    for (size_t i = 0; i < recordings; ++i) {
        PlacedAudio a;
        a.trackName = "Rec " + std::to_string(i + 1);
        a.url = "/shoot/Sound/T" + std::to_string(i + 1) + ".WAV";
        a.trueStart = 900000 + double(i) * 10;
        a.recordFrame = 900000 + int64_t(i) * 10;
        a.method = "Waveform (no timecode, 90%)";
        a.note = i % 7 == 3 ? kLongNote : std::string();
        r.audio.push_back(a);
    }
    SessionResult::VideoTrack track{"CamA", {}};
    for (size_t i = 0; i < clips; ++i) {
        PlacedClip c;
        c.url = "/shoot/CamA/C" + std::to_string(i + 1) + ".MP4";
        c.method = "Waveform";
        if (i + left < clips) {
            c.recordFrame = 900000 + int64_t(i) * 100;
            track.clips.push_back(c);
        } else {
            c.method = "Not synced";
            c.note = "No waveform match and no timecode to trust";
        }
        r.clips.push_back(c);
    }
    r.videoTracks.push_back(track);
    return r;
}

// One recording whose 65,535 channels each became an item.
SessionResult wideResult()
{
    SessionResult r = manyResult(0, 1, 0);
    for (size_t i = 0; i < 65535; ++i) {
        PlacedAudio a;
        a.trackName = "WIDE " + std::to_string(i + 1);
        a.url = "/shoot/Sound/WIDE.WAV";
        a.trueStart = 900000;
        a.method = "Master audio (its own timecode)";
        r.audio.push_back(a);
    }
    return r;
}

class ManyResultRowsTest : public ::testing::Test {
protected:
    void SetUp() override { test::useViewStyle(); }

    void open(const SessionResult& result, int width = kWidth)
    {
        h.finishWith(result);
        view = std::make_unique<SessionView>(h.model());
        view->resize(width, kHeight);
        view->show();
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        test::settle();
    }

    ResultView& card() { return view->resultView(); }

    // The rows that exist as widgets: those gone out of sight are deleted first.
    size_t rowWidgets()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return size_t(card().findChildren<ResultRow*>().size());
    }

    size_t madeRows()
    {
        size_t made = 0;
        for (Section s : {Section::audio, Section::cameras, Section::cutShort, Section::unplaced})
            made += card().madeRows(s).size();
        return made;
    }

    // Scrolls the column so that the row lies a third down the window.
    void scrollTo(Section section, size_t row)
    {
        QScrollArea& scroller = view->scroller();
        const int top = card().mapTo(scroller.widget(), card().rowRect(section, row).topLeft()).y();
        scroller.verticalScrollBar()->setValue(top - scroller.viewport()->height() / 3);
        test::settle();
    }

    bool inSight(const QWidget& row) const
    {
        const QWidget& sight = *view->scroller().viewport();
        return row.isVisible() && QRect(row.mapTo(&sight, QPoint(0, 0)), row.size()).intersects(sight.rect());
    }

    // Every made row shows its own texts, at its place, as tall as it needs.
    void expectMadeRowsInPlace()
    {
        for (Section s : {Section::audio, Section::cameras, Section::cutShort, Section::unplaced}) {
            for (size_t row = 0; row < card().rowCount(s); ++row) {
                const ResultRow* made = card().madeRow(s, row);
                if (!made)
                    continue;
                EXPECT_EQ(made->texts().file, card().rowTexts(s, row).file) << row;
                EXPECT_EQ(made->texts().remarks, card().rowTexts(s, row).remarks) << row;
                EXPECT_EQ(QRect(made->mapTo(&card(), QPoint(0, 0)), made->size()), card().rowRect(s, row)) << row;
                EXPECT_EQ(made->height(), made->heightForWidth(made->width())) << row;
            }
        }
    }

    test::ResultHarness h;
    std::unique_ptr<SessionView> view;
};

TEST_F(ManyResultRowsTest, OnlyTheRowsInSightAreMadeYetEveryRowHasItsPlace)
{
    open(manyResult(1000, 1000, 20));
    ResultView& result = card();
    ASSERT_TRUE(result.isVisible());
    EXPECT_EQ(result.rowCount(Section::audio), 1000u);
    EXPECT_EQ(result.rowCount(Section::cameras), 980u);
    EXPECT_EQ(result.rowCount(Section::unplaced), 20u);
    // The card's top lies in the window: its first rows are made, no more
    // than a screenful, and no other row exists as a widget.
    ASSERT_TRUE(result.madeRow(Section::audio, 0));
    EXPECT_TRUE(inSight(*result.madeRow(Section::audio, 0)));
    EXPECT_LE(madeRows(), kMostRowsMade);
    EXPECT_EQ(rowWidgets(), madeRows());
    expectMadeRowsInPlace();

    // The card is as tall as all its rows: the last one can be scrolled to.
    const QRect last = result.rowRect(Section::unplaced, 19);
    EXPECT_EQ(result.lines()->height(), result.lines()->heightForWidth(result.lines()->width()));
    EXPECT_EQ(last.bottom() + 1, result.lines()->mapTo(&result, QPoint(0, result.lines()->height())).y());
    QScrollBar& bar = *view->scroller().verticalScrollBar();
    EXPECT_GE(bar.maximum() + bar.pageStep(), result.mapTo(view->scroller().widget(), last.bottomLeft()).y());

    // Far down the audio: the row of its item, at its place; the top's rows gone.
    scrollTo(Section::audio, 500);
    const ResultRow* far = result.madeRow(Section::audio, 500);
    ASSERT_TRUE(far);
    EXPECT_TRUE(inSight(*far));
    EXPECT_EQ(far->texts().track, QStringLiteral("Rec 501"));
    EXPECT_EQ(far->texts().time, QStringLiteral("10:03:20:00"));
    EXPECT_FALSE(result.madeRow(Section::audio, 0));
    EXPECT_LE(madeRows(), kMostRowsMade);
    EXPECT_EQ(rowWidgets(), madeRows());
    expectMadeRowsInPlace();

    // The end: the last clip left out, last.
    bar.setValue(bar.maximum());
    test::settle();
    const ResultRow* end = result.madeRow(Section::unplaced, 19);
    ASSERT_TRUE(end);
    EXPECT_TRUE(inSight(*end));
    EXPECT_EQ(end->texts().file, QStringLiteral("C1000.MP4"));
    EXPECT_EQ(end->texts().pill, QStringLiteral("Not synced"));
    EXPECT_FALSE(result.madeRow(Section::audio, 500));
    EXPECT_LE(madeRows(), kMostRowsMade);
    EXPECT_EQ(rowWidgets(), madeRows());
    expectMadeRowsInPlace();

    // And back to the top: the first rows again.
    bar.setValue(0);
    test::settle();
    EXPECT_TRUE(result.madeRow(Section::audio, 0));
    EXPECT_LE(madeRows(), kMostRowsMade);
}

TEST_F(ManyResultRowsTest, RowsThatWrapAreAsTallAsTheirRemarksAtEveryWidth)
{
    open(manyResult(1000, 10, 0));
    for (const int width : {kWidth, 1000, 1700}) {
        view->resize(width, kHeight);
        test::settle();
        scrollTo(Section::audio, 300);
        std::vector<const ResultRow*> rows;
        for (size_t row = 290; row < 310; ++row) {
            rows.push_back(card().madeRow(Section::audio, row));
            ASSERT_TRUE(rows.back()) << "row " << row << " lies in sight at " << width;
        }
        bool wrapped = false;
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i]->height(), rows[i]->heightForWidth(rows[i]->width())) << width;
            EXPECT_EQ(rows[i]->width(), card().lines()->width());
            wrapped = wrapped || rows[i]->shownRemarks().size() >= 2;
            // 12 apart, none over another.
            if (i > 0) {
                EXPECT_EQ(rows[i]->y(), rows[i - 1]->geometry().bottom() + 1 + 12) << width;
            }
        }
        EXPECT_TRUE(wrapped) << "the long remarks wrap at " << width;
        expectMadeRowsInPlace();
    }
}

TEST_F(ManyResultRowsTest, CutShortRowsAndRemarksAtTheirColumnsEdgeAreAsTallAsTheListSays)
{
    // A recording cut short and one with a damaged size, and a clip left out
    // whose remarks name the recording cut short: at the widths swept below
    // they fall within 2 px of their column, either side.
    SessionResult result = test::cutShortResult();
    result.cutShortAudio.push_back({result.audio.at(1).url, 734.5, 6.0e15, true});
    const QString edge = QStringLiteral("No waveform match and no timecode to trust \u00b7 ") +
                         QString::fromStdString(result.cutShortAudio.front().masterRemark());
    for (PlacedClip& clip : result.clips) {
        if (clip.url.filename() == "DJI_20240302152207_0031_D.MP4")
            clip.note = edge.toStdString();
    }
    const std::vector<PlacedClip> unplaced = result.unplacedClips();
    size_t edgeRow = 0;
    while (edgeRow < unplaced.size() && unplaced[edgeRow].url.filename() != "DJI_20240302152207_0031_D.MP4")
        ++edgeRow;
    ASSERT_LT(edgeRow, unplaced.size());
    open(result);

    const std::unique_ptr<ClampedLabel> remarks(ResultRow::makeRemarks(edge));
    const int edgeWidth = QFontMetrics(remarks->font()).horizontalAdvance(edge);
    const int besideLines = view->width() - card().lines()->width();
    std::map<int, qsizetype> edgeLines; // by the width of the remarks' column
    qsizetype mostCutShortLines = 0;
    const int fixed = ResultRow::fixedWidth();
    for (const int linesWidth : {fixed + 260, fixed + edgeWidth - 2, fixed + edgeWidth - 1, fixed + edgeWidth,
                                 fixed + edgeWidth + 1, fixed + edgeWidth + 2}) {
        view->resize(linesWidth + besideLines, kHeight);
        test::settle();
        ASSERT_EQ(card().lines()->width(), linesWidth) << "the window is sized for the list's width";
        scrollTo(Section::cutShort, 0);
        ASSERT_EQ(card().cutShortRows().size(), 2u) << linesWidth;
        for (const ResultRow* row : card().cutShortRows())
            mostCutShortLines = std::max(mostCutShortLines, row->shownRemarks().size());
        const ResultRow* atEdge = card().madeRow(Section::unplaced, edgeRow);
        ASSERT_TRUE(atEdge) << linesWidth;
        ASSERT_EQ(atEdge->texts().remarks, edge);
        edgeLines[ResultRow::remarksWidth(linesWidth)] = atEdge->shownRemarks().size();
        expectMadeRowsInPlace();
        // Rows 12 apart, none over another, however many lines each took.
        const std::vector<std::pair<size_t, QWidget*>>& made = card().lines()->made();
        for (size_t i = 1; i < made.size(); ++i) {
            if (made[i].first == made[i - 1].first + 1) {
                EXPECT_EQ(made[i].second->y(), made[i - 1].second->geometry().bottom() + 1 + 12) << linesWidth;
            }
        }
    }
    // What the sweep is for: the recordings' details wrapped, and the clip's
    // remarks went from two lines to one across their column's edge.
    EXPECT_GE(mostCutShortLines, 2);
    EXPECT_EQ(edgeLines[edgeWidth - 2], 2);
    EXPECT_EQ(edgeLines[edgeWidth + 2], 1);
    test::savePicture(card(), QStringLiteral("session-result-cut-short-at-the-edge"));
}

TEST_F(ManyResultRowsTest, ScrollingTheResultKeepsTheFocusAndTheSelection)
{
    h.model().setName(QStringLiteral("Wedding Müller"));
    open(manyResult(1000, 1000, 0));
    NameField& name = view->sessionCard().shootName();
    name.setFocus(Qt::OtherFocusReason);
    name.setSelection(2, 5);
    ASSERT_EQ(QApplication::focusWidget(), &name);
    const QString selected = name.selectedText();
    ASSERT_EQ(selected, QStringLiteral("dding"));

    QScrollBar& bar = *view->scroller().verticalScrollBar();
    for (const int value : {bar.maximum() / 2, bar.maximum(), 0}) {
        bar.setValue(value);
        test::settle();
        EXPECT_EQ(QApplication::focusWidget(), &name) << value;
        EXPECT_EQ(name.selectedText(), selected) << value;
    }
    // The result is still the one shown, nothing was typed into it.
    EXPECT_TRUE(h.model().result());
    EXPECT_EQ(h.model().name(), QStringLiteral("Wedding Müller"));
}

TEST_F(ManyResultRowsTest, ARecordingOf65535ChannelsCostsAScreenfulOfRows)
{
    open(wideResult());
    ResultView& result = card();
    EXPECT_EQ(result.rowCount(Section::audio), 65535u);
    EXPECT_LE(madeRows(), kMostRowsMade);
    EXPECT_EQ(rowWidgets(), madeRows());
    scrollTo(Section::audio, 65534);
    const ResultRow* last = result.madeRow(Section::audio, 65534);
    ASSERT_TRUE(last);
    EXPECT_TRUE(inSight(*last));
    EXPECT_EQ(last->texts().track, QStringLiteral("WIDE 65535"));
    EXPECT_LE(madeRows(), kMostRowsMade);
    EXPECT_EQ(rowWidgets(), madeRows());
    expectMadeRowsInPlace();
}

TEST_F(ManyResultRowsTest, ANewResultMakesTheRowsInSightOfItsOwn)
{
    open(manyResult(1000, 1000, 0));
    scrollTo(Section::audio, 800);
    ASSERT_TRUE(card().madeRow(Section::audio, 800));
    h.finishWith(manyResult(1200, 5, 2));
    test::settle();
    EXPECT_EQ(card().rowCount(Section::audio), 1200u);
    EXPECT_EQ(card().rowCount(Section::unplaced), 2u);
    EXPECT_LE(madeRows(), kMostRowsMade);
    EXPECT_EQ(rowWidgets(), madeRows());
    expectMadeRowsInPlace();
    scrollTo(Section::audio, 1199);
    const ResultRow* last = card().madeRow(Section::audio, 1199);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->texts().track, QStringLiteral("Rec 1200"));
}

// ---- The heights worked out without rows ----

TEST(ResultRowHeights, AreTheHeightsOfTheRowsMade)
{
    test::useViewStyle();
    const QString texts[] = {
        {},
        QStringLiteral("Waveform (no timecode, 90%)"),
        QString::fromStdString(kLongNote),
        QStringLiteral("First line\nsecond line"),
        QStringLiteral("Channel_1_2_3_4_5_6_7_8_9_10_11_12_13_14_15_16_17_18_19_20_21_22_23_24_25_26_27_28_29_30"),
        QString(400, QLatin1Char('x')),
    };
    ResultRowHeights heights;
    for (const QString& remarks : texts) {
        const size_t at = heights.add(remarks);
        EXPECT_EQ(heights.add(remarks), at) << "a text is measured once";
        const ResultRow row({QStringLiteral("Boom"), QStringLiteral("T001.WAV"), QStringLiteral("10:00:00:00"),
                             QStringLiteral("Waveform"), QColor(), remarks});
        for (const int width : {0, 300, ResultRow::fixedWidth() + 40, 900, 1100, 1364, 3000})
            EXPECT_EQ(heights.height(at, width), row.heightForWidth(width)) << remarks.toStdString() << " " << width;
    }
    // Texts that wrap are laid out anew at each width, whatever was asked before.
    const size_t longOne = heights.add(QString::fromStdString(kLongNote));
    const ResultRow row({{}, {}, {}, {}, {}, QString::fromStdString(kLongNote)});
    for (const int width : {900, 901, 902, 903, 904, 700, 900})
        EXPECT_EQ(heights.height(longOne, width), row.heightForWidth(width)) << width;
}

} // namespace
} // namespace kn
