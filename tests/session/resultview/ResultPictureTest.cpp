// Pictures of the result card and the log pane as the session window shows
// them, written into <build>/pictures for a person to look at. Each test
// also checks what the picture must show.

#include <gtest/gtest.h>

#include <functional>

#include <QFileInfo>
#include <QImage>
#include <QVBoxLayout>

#include "ResultHarness.h"
#include "session/views/ResultRow.h"
#include "session/views/ResultView.h"
#include "session/views/SessionLog.h"
#include "ui/style/Palette.h"
#include "ui/style/SymbolView.h"

namespace kn {
namespace {

// The card as it lies in the window's scroll column: on the window colour,
// 20 from every edge, as wide as the column.
class Column : public QWidget {
public:
    explicit Column(QWidget* content)
    {
        QPalette palette = this->palette();
        // The colour takes effect through the automatic background fill set below.
        palette.setColor(QPalette::Window, Palette::bgWindow());
        setPalette(palette);
        setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 20, 20, 20);
        // The layout makes this widget the parent of the content, so the content is deleted with
        // the column.
        layout->addWidget(content);
        // Takes up any spare height, so the card is not stretched to fill the column.
        layout->addStretch(1);
    }
};

class ResultPictureTest : public ::testing::Test {
protected:
    // Runs after h has been built but before the test body, so every view is made with the style
    // already applied.
    void SetUp() override { test::useViewStyle(); }

    // The column at `width`, as tall as the card needs.
    // `more`: what this picture must show besides, checked while the card is up.
    QString picture(const QString& name, int width, const std::function<void(const ResultView&)>& more = {})
    {
        // Owned by the column once that is built. The column is a local, so the view is gone when
        // this function returns and every check on it has to happen in here.
        auto* view = new ResultView(h.model());
        Column column(view);
        // The height depends on the width, so it is asked for at this width. heightForWidth()
        // gives -1 when a widget has no such dependency, and 800 is used then.
        column.resize(width, column.heightForWidth(width) > 0 ? column.heightForWidth(width) : 800);
        column.show();
        test::settle();
        // Every row as tall as its columns need, none squeezed.
        for (const std::vector<ResultRow*>& rows :
             {view->audioRows(), view->cameraRows(), view->cutShortRows(), view->unplacedRows()}) {
            // Valid only after the column has been shown and settled, as rows get their final size
            // in the layout pass.
            for (const ResultRow* row : rows)
                EXPECT_GE(row->height(), row->heightForWidth(row->width())) << name.toStdString();
        }
        // bottom() is the last row inside the rectangle, one less than top plus height. In a
        // column 500 high, an exactly fitting card ends at 479, within the limit of 480.
        EXPECT_LE(view->geometry().bottom(), column.height() - 20) << "the whole card is in the picture";
        // Saved before the texts are checked, so a failing test still leaves a picture to look at.
        const QString path = test::savePicture(column, name);
        checkTexts(*view);
        // Calling an empty std::function throws, and NarrowWindow passes none.
        if (more)
            more(*view);
        return path;
    }

    // What every card must say, whatever the result.
    void checkTexts(const ResultView& view)
    {
        // Stops here when there is no result, as the next line dereferences the pointer. This
        // leaves only checkTexts(); picture() carries on.
        ASSERT_TRUE(view.shown());
        const SessionResult& r = *view.shown();
        const size_t placed = r.placedClips().size();
        // Only the beginning is compared; the time range and rate differ by result and are checked
        // in the tests themselves.
        EXPECT_TRUE(view.summary().startsWith(QStringLiteral("%1 of %2 clips placed \u00B7 timeline ")
                                                  .arg(placed)
                                                  .arg(r.clips.size())))
            << view.summary().toStdString();
        // Only clips count. An audio file left out does not by itself turn the symbol orange or
        // call for the last section here.
        const bool allPlaced = placed == r.clips.size();
        EXPECT_EQ(view.symbol().symbol(), allPlaced ? QStringLiteral("checkmark.seal.fill")
                                                    : QStringLiteral("exclamationmark.triangle.fill"));
        EXPECT_EQ(view.symbol().color(), allPlaced ? Palette::green() : Palette::orange());
        QStringList titles{QStringLiteral("AUDIO"), QStringLiteral("CAMERAS")};
        if (!r.cutShortAudio.empty())
            titles << QStringLiteral("AUDIO CUT SHORT");
        EXPECT_EQ(view.cutShortRows().size(), r.cutShortAudio.size());
        // Bounded by both sizes, because the EXPECT above does not stop on a mismatch.
        for (size_t i = 0; i < view.cutShortRows().size() && i < r.cutShortAudio.size(); ++i) {
            const ResultRow* row = view.cutShortRows()[i];
            EXPECT_EQ(row->texts().pill,
                      r.cutShortAudio[i].sizeDamaged ? QStringLiteral("Size damaged") : QStringLiteral("Cut short"));
            EXPECT_EQ(row->texts().pillColor, Palette::orange());
        }
        if (!allPlaced)
            titles << QStringLiteral("NOT IN THE TIMELINE");
        EXPECT_EQ(view.sectionTitles(), titles);
        for (const ResultRow* row : view.cameraRows()) {
            // A camera row may have no pill, and then there is no colour to compare.
            if (row->pill()) {
                EXPECT_EQ(row->texts().pillColor, ResultView::methodColor(row->texts().pill));
            }
        }
        for (const ResultRow* row : view.unplacedRows()) {
            EXPECT_EQ(row->texts().pill, QStringLiteral("Not synced"));
            EXPECT_EQ(row->texts().pillColor, Palette::red());
        }
    }

    test::ResultHarness h;
};

TEST_F(ResultPictureTest, EveryItemPlaced)
{
    h.finishWith(test::allPlacedResult());
    const QString path = picture(QStringLiteral("session-result-all-placed"), 1140, [](const ResultView& view) {
        EXPECT_EQ(view.summary(),
                  QStringLiteral("10 of 10 clips placed \u00B7 timeline 10:02:11:04 \u2013 10:48:37:19 at 25 fps"));
        EXPECT_TRUE(view.unplacedRows().empty());
    });
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST_F(ResultPictureTest, ClipsAndAudioLeftOut)
{
    h.finishWith(test::unplacedResult());
    const QString path = picture(QStringLiteral("session-result-unplaced"), 1140, [](const ResultView& view) {
        // The end is frame 147291: divided by the nominal 24 it gives 6137 seconds and 3 frames,
        // hence 01:42:17:03, although the rate reads 23.976.
        EXPECT_EQ(view.summary(),
                  QStringLiteral("6 of 9 clips placed \u00B7 timeline 01:00:00:00 \u2013 01:42:17:03 at 23.976 fps"));
        // An ASSERT, since front() on an empty list is undefined.
        ASSERT_EQ(view.unplacedRows().size(), 3u);
        EXPECT_EQ(view.unplacedRows().front()->texts().file, QStringLiteral("FX6B0114.MP4"));
    });
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST_F(ResultPictureTest, AudioCutShort)
{
    // Beside the file cut short, one whose size field is damaged.
    SessionResult result = test::cutShortResult();
    // Entry 1 is the first piece of the cut recording, as entry 0 is the sound reference already
    // listed as cut short. The final true marks the size as damaged and selects the other pill
    // text.
    result.cutShortAudio.push_back({result.audio.at(1).url, 734.5, 6.0e15, true});
    h.finishWith(result);
    const QString path = picture(QStringLiteral("session-result-cut-short"), 1140, [](const ResultView& view) {
        ASSERT_EQ(view.cutShortRows().size(), 2u);
        EXPECT_EQ(view.cutShortRows().front()->texts().file, QStringLiteral("SD_0302_Take07.WAV"));
        EXPECT_EQ(view.cutShortRows().back()->texts().pill, QStringLiteral("Size damaged"));
    });
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST_F(ResultPictureTest, NarrowWindow)
{
    // The narrowest the window is made: the remarks wrap onto more lines.
    h.finishWith(test::allPlacedResult());
    // Needs no extra check: picture() already compares each row's height with what its wrapped
    // text needs at this width.
    const QString path = picture(QStringLiteral("session-result-narrow"), 900);
    EXPECT_TRUE(QFileInfo::exists(path));
}

class LogPictureTest : public ::testing::Test {
protected:
    void SetUp() override { test::useViewStyle(); }

    void fill()
    {
        // Set before the first line is appended, so the log starts at a known time.
        h.setClock(test::localTime(14, 5, 2), true);
        for (const test::LoggedLine& line : test::syncLog())
            h.model().appendLog(line.text, line.level);
    }

    test::ResultHarness h;
};

TEST_F(LogPictureTest, PaneOpenUnderTheActionBar)
{
    // Opened after a sync, then the last lines arrive: the newest at the bottom.
    const std::vector<test::LoggedLine> lines = test::syncLog();
    h.setClock(test::localTime(14, 5, 2), true);
    // Leaves out the last three lines: of 40, the indexes 0 to 36 go in now. Adding 3 to i avoids
    // subtracting from an unsigned size.
    for (size_t i = 0; i + 3 < lines.size(); ++i)
        h.model().appendLog(lines[i].text, lines[i].level);
    // Built when the model already has lines, so the test covers both taking over an existing log
    // and receiving new lines while open.
    SessionLog log(h.model());
    log.resize(1140, 190);
    log.show();
    test::settle();
    for (size_t i = lines.size() - 3; i < lines.size(); ++i)
        h.model().appendLog(lines[i].text, lines[i].level);
    test::settle();
    // Checked with an ASSERT before the last line is read by index.
    ASSERT_EQ(log.lineCount(), int(lines.size()));
    EXPECT_EQ(log.textOfLine(log.lineCount() - 1), lines.back().text);
    test::savePicture(log, QStringLiteral("session-log-pane"));
}

TEST_F(LogPictureTest, WholeLogInATallPane)
{
    fill();
    SessionLog log(h.model());
    log.resize(1140, 900);
    log.show();
    test::settle();
    EXPECT_EQ(log.timeOfLine(0), QStringLiteral("14:05:02"));
    test::savePicture(log, QStringLiteral("session-log-tall"));
}

TEST_F(LogPictureTest, EmptyPane)
{
    SessionLog log(h.model());
    log.resize(1140, 190);
    log.show();
    test::settle();
    const QString path = test::savePicture(log, QStringLiteral("session-log-empty"));
    // Nothing but the deep background.
    const QImage image(path);
    // The picture is read back from disk, so a failed save shows up here as a null image.
    ASSERT_FALSE(image.isNull());
    // The centre comes from the image's own size, because on a scaled display the grab has more
    // pixels than the widget's 1140 by 190.
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2).rgb(), Palette::bgDeep().rgb());
}

} // namespace
} // namespace kn
