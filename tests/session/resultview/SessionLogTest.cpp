// The session log pane: its lines with their times and colours, what can be
// selected, wrapping, following the newest line, and starting over when a
// sync empties the log.

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include "ResultHarness.h"
#include "session/views/SessionLog.h"
#include "ui/style/Palette.h"

namespace kn {
namespace {

// Shows a log pane on the harness's model and reads back its texts, times, colours, layout and
// scroll position. Lines enter only through the model, by its appendLog() or a sync run. Those
// added before open() test what a new pane picks up; those added afterwards test how a shown pane
// is updated, and for these test::settle() comes before the checks. The harness is a member while
// each pane is local to its test, so the model outlives the pane that refers to it.
class SessionLogTest : public ::testing::Test {
protected:
    void SetUp() override { test::useViewStyle(); }

    // The default height is low enough that 60 or 100 lines overflow it, which the scrolling tests
    // rely on. Lines to be found at opening must be logged before this call.
    std::unique_ptr<SessionLog> open(int width = 900, int height = 190)
    {
        auto view = std::make_unique<SessionLog>(h.model());
        view->resize(width, height);
        view->show();
        test::settle();
        return view;
    }

    // Reads only the first run of equally formatted text, so the line must exist and hold some
    // text.
    static QColor colorOfLine(const SessionLog& view, int line)
    {
        const QTextBlock block = view.document()->findBlockByNumber(line);
        return block.begin().fragment().charFormat().foreground().color();
    }

    // Also true when everything fits, since value and maximum are then both 0. A test that means
    // to prove scrolling has to check for a maximum above 0 first.
    static bool atBottom(const SessionLog& view)
    {
        return view.verticalScrollBar()->value() == view.verticalScrollBar()->maximum();
    }

    // Numbers start at 0 in every call: log(3, "later") adds "later 0" to "later 2". An open pane
    // still needs a settle() afterwards.
    void log(int count, const QString& prefix = QStringLiteral("line"))
    {
        for (int i = 0; i < count; ++i)
            h.model().appendLog(QStringLiteral("%1 %2").arg(prefix).arg(i));
    }

    test::ResultHarness h;
};

TEST_F(SessionLogTest, EmptyLogIsAnEmptyPaddedPaneOnTheDeepBackground)
{
    auto view = open();
    EXPECT_EQ(view->lineCount(), 0);
    EXPECT_TRUE(view->toPlainText().isEmpty());
    EXPECT_EQ(view->palette().color(QPalette::Base), Palette::bgDeep());
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    // The left margin is left out because it also makes room for the time column; the wrapping
    // test checks it.
    const QTextFrameFormat frame = view->document()->rootFrame()->frameFormat();
    EXPECT_EQ(frame.topMargin(), SessionLog::kPadding);
    EXPECT_EQ(frame.rightMargin(), SessionLog::kPadding);
    EXPECT_EQ(frame.bottomMargin(), SessionLog::kPadding);
}

TEST_F(SessionLogTest, LevelsGiveTheTextsTheirColours)
{
    h.model().appendLog(QStringLiteral("Sync started: 3 audio file(s), 4 camera(s), 11 clip(s)."));
    h.model().appendLog(QStringLiteral("P1000736.MOV: low confidence (54%)"), Issue::Severity::warning);
    h.model().appendLog(QStringLiteral("Could not save the timeline: disk full"), Issue::Severity::error);
    auto view = open();
    ASSERT_EQ(view->lineCount(), 3);
    EXPECT_EQ(view->textOfLine(1), QStringLiteral("P1000736.MOV: low confidence (54%)"));
    EXPECT_EQ(colorOfLine(*view, 0), Palette::withOpacity(Palette::textPrimary(), 0.8));
    EXPECT_EQ(colorOfLine(*view, 1), Palette::orange());
    EXPECT_EQ(colorOfLine(*view, 2), Palette::red());
}

TEST_F(SessionLogTest, TimesOnATwentyFourHourClock)
{
    // Hour 21 would read 09 on a twelve-hour clock, and hour 0 would read 12.
    const std::pair<int, const char*> cases[] = {{9, "09:03:07"}, {21, "21:03:07"}, {0, "00:03:07"}};
    for (const auto& [hour, text] : cases) {
        // The clock moves before each append and the pane opens last, so the three times must come
        // from the log lines, not from the moment of opening.
        h.setClock(test::localTime(hour, 3, 7), false);
        h.model().appendLog(QStringLiteral("a line"));
    }
    auto view = open();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(view->timeOfLine(i), QString::fromLatin1(cases[i].second));
}

TEST_F(SessionLogTest, TextCanBeSelectedButNotTheTimes)
{
    h.setClock(test::localTime(9, 3, 7), false);
    h.model().appendLog(QStringLiteral("first line"));
    h.model().appendLog(QStringLiteral("second line"));
    auto view = open();
    EXPECT_TRUE(view->isReadOnly());
    EXPECT_TRUE(view->textInteractionFlags() & Qt::TextSelectableByMouse);
    view->selectAll();
    const QString selected = view->textCursor().selectedText();
    // Qt joins selected blocks with the paragraph separator U+2029, not with a newline.
    EXPECT_EQ(selected, QStringLiteral("first line") + QChar(QChar::ParagraphSeparator) + QStringLiteral("second line"));
    EXPECT_FALSE(selected.contains(QStringLiteral("09:03:07"))) << "the times are drawn beside the text";
}

TEST_F(SessionLogTest, LinesThreeApartAndLongOnesWrapBesideTheirTime)
{
    h.model().appendLog(QStringLiteral("short"));
    QString longText;
    // About 1250 characters in all, far more than two lines can hold at a width of 700.
    for (int i = 0; i < 30; ++i)
        longText += QStringLiteral("Sample-accurate cut %1 at a quiet moment; ").arg(i);
    h.model().appendLog(longText);
    auto view = open(700, 400);
    const QTextBlock first = view->document()->findBlockByNumber(0);
    const QTextBlock second = first.next();
    // An invalid block has no layout, so going on would dereference null.
    ASSERT_TRUE(second.isValid());
    EXPECT_GE(second.layout()->lineCount(), 3) << "wrapped within the pane";
    // The gap belongs to the later line, so the first one gets no extra space on top of the
    // padding.
    EXPECT_EQ(second.blockFormat().topMargin(), SessionLog::kLineGap);
    EXPECT_EQ(first.blockFormat().topMargin(), 0);
    // The text starts right of the time column, 10 after it.
    const QTextFrameFormat frame = view->document()->rootFrame()->frameFormat();
    EXPECT_GT(frame.leftMargin(), SessionLog::kPadding + SessionLog::kTimeGap);
    // Nothing of the text is cut: every character lies in some line.
    int laidOut = 0;
    for (int i = 0; i < second.layout()->lineCount(); ++i)
        laidOut += second.layout()->lineAt(i).textLength();
    EXPECT_EQ(laidOut, longText.size());
    // No line runs past the pane's right padding.
    for (int i = 0; i < second.layout()->lineCount(); ++i)
        EXPECT_LE(frame.leftMargin() + second.layout()->lineAt(i).naturalTextWidth(),
                  view->viewport()->width() - SessionLog::kPadding + 1);
}

TEST_F(SessionLogTest, OpensAtTheNewestLineAndFollowsEveryNewLine)
{
    log(100);
    auto view = open();
    // Without an overflow the bottom check below would pass trivially.
    EXPECT_GT(view->verticalScrollBar()->maximum(), 0);
    EXPECT_TRUE(atBottom(*view)) << "opened on what just happened";
    const QTextDocument* document = view->document();
    const QTextBlock before = document->lastBlock();

    h.model().appendLog(QStringLiteral("news"));
    test::settle();
    EXPECT_EQ(view->lineCount(), 101);
    EXPECT_EQ(view->textOfLine(100), QStringLiteral("news"));
    EXPECT_TRUE(atBottom(*view));
    EXPECT_EQ(document->findBlockByNumber(99).text(), before.text()) << "appended, not rebuilt";

    // The user scrolls up; the next line brings the newest back.
    view->verticalScrollBar()->setValue(0);
    h.model().appendLog(QStringLiteral("more news"), Issue::Severity::warning);
    test::settle();
    EXPECT_TRUE(atBottom(*view));
    // The newest line lies at the bottom of the pane.
    const QTextBlock last = document->lastBlock();
    // The block's box is in document coordinates; subtracting the scroll value turns it into
    // viewport coordinates.
    const QRectF box = document->documentLayout()->blockBoundingRect(last).translated(
        0, -view->verticalScrollBar()->value());
    EXPECT_LE(box.bottom(), view->viewport()->height());
    EXPECT_GT(box.top(), view->viewport()->height() - 3 * box.height() - SessionLog::kPadding);
}

TEST_F(SessionLogTest, AppendsWithoutRebuildingTheLinesShown)
{
    log(5);
    auto view = open();
    // A selection in the lines shown survives new lines.
    QTextCursor cursor(view->document()->findBlockByNumber(1));
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    view->setTextCursor(cursor);
    log(3, QStringLiteral("later"));
    test::settle();
    EXPECT_EQ(view->lineCount(), 8);
    EXPECT_EQ(view->textCursor().selectedText(), QStringLiteral("line 1"));

    // Also a selection that ends where the new lines go.
    QTextCursor last(view->document()->lastBlock());
    last.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    view->setTextCursor(last);
    ASSERT_EQ(view->textCursor().selectedText(), QStringLiteral("later 2"));
    log(2, QStringLiteral("even later"));
    test::settle();
    EXPECT_EQ(view->lineCount(), 10);
    EXPECT_EQ(view->textCursor().selectedText(), QStringLiteral("later 2"));
    EXPECT_TRUE(atBottom(*view));
}

TEST_F(SessionLogTest, StartsOverWhenASyncEmptiesTheLog)
{
    h.setClock(test::localTime(10, 0, 0), true);
    // The prefix marks the old lines, so any left over after the sync can be recognised.
    log(60, QStringLiteral("intake"));
    auto view = open();
    ASSERT_EQ(view->lineCount(), 60);

    h.runSync(test::allPlacedResult());
    const std::vector<LogLine>& lines = h.model().log();
    // With an empty log the comparison loop would check nothing.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(view->lineCount(), int(lines.size()));
    for (int i = 0; i < view->lineCount(); ++i)
        EXPECT_EQ(view->textOfLine(i), lines[size_t(i)].text);
    EXPECT_TRUE(view->textOfLine(0).startsWith(QStringLiteral("Sync started")));
    EXPECT_FALSE(view->toPlainText().contains(QStringLiteral("intake")));
    EXPECT_TRUE(atBottom(*view));
    // The margins survive the new start.
    EXPECT_EQ(view->document()->rootFrame()->frameFormat().topMargin(), SessionLog::kPadding);
}

TEST_F(SessionLogTest, KeepsEveryLine)
{
    auto view = open();
    log(3000);
    test::settle();
    EXPECT_EQ(view->lineCount(), 3000);
    // A cap on the number of blocks drops lines from the top, so the oldest line is the one to
    // look for.
    EXPECT_EQ(view->textOfLine(0), QStringLiteral("line 0"));
    EXPECT_EQ(view->textOfLine(2999), QStringLiteral("line 2999"));
    EXPECT_TRUE(atBottom(*view));
}

} // namespace
} // namespace kn
