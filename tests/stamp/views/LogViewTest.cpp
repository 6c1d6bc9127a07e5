// The activity log pane: the lines it keeps, their times and colours, what
// can be selected, and following the newest line.

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTextBlock>

#include "ViewHarness.h"
#include "modelkit/TimeText.h"
#include "stamp/views/LogView.h"
#include "ui/style/Palette.h"

namespace kn {
namespace {

// Writes lines to the model's log, opens a LogView on it and reads back its text, times, colours
// and scroll position. Lines logged before open() are there when it returns; lines logged later
// need a test::settle() before the view is read. The pane holds at most 2000 lines and drops the
// oldest first.
class LogViewTest : public ::testing::Test {
protected:
    void SetUp() override { test::useViewStyle(); }

    // The fixed height makes 100 lines overflow the pane, and settling lets the layout finish, so
    // the scroll range is final when a test reads it. The caller owns the view, which goes before
    // the model does.
    std::unique_ptr<LogView> open()
    {
        auto view = std::make_unique<LogView>(h.model(), QStringLiteral("HH:mm:ss"));
        view->resize(1000, 200);
        view->show();
        test::settle();
        return view;
    }

    // Lines count from 0. The colour is that of the line's first run of text, so the line must
    // exist and not be empty.
    QColor colorOfLine(LogView& view, int line)
    {
        const QTextBlock block = view.document()->findBlockByNumber(line);
        return block.begin().fragment().charFormat().foreground().color();
    }

    // A log too short to scroll also passes, as value and maximum are then both 0. The test of
    // following therefore checks first that the maximum is above 0.
    bool atBottom(LogView& view) { return view.verticalScrollBar()->value() == view.verticalScrollBar()->maximum(); }

    test::ModelHarness h;
};

TEST_F(LogViewTest, EmptyLogShowsNothing)
{
    auto view = open();
    EXPECT_EQ(view->lineCount(), 0);
    EXPECT_TRUE(view->toPlainText().isEmpty());
}

TEST_F(LogViewTest, LinesWithTheirTimesAndLevelColours)
{
    AppModel& m = h.model();
    m.log(QStringLiteral("Master audio: 1 file(s)"));
    m.log(QStringLiteral("X002.mp4: Low confidence"), Issue::Severity::warning);
    m.log(QStringLiteral("A001.mp4: stamp failed — disk full"), Issue::Severity::error);
    auto view = open();
    ASSERT_EQ(view->lineCount(), 3);
    EXPECT_EQ(view->document()->findBlockByNumber(1).text(), QStringLiteral("X002.mp4: Low confidence"));
    // Compared with the time stored in the model's entry, not with the clock, so the result does
    // not depend on when the test runs.
    EXPECT_EQ(view->timeOfLine(0), timeText(m.log()[0].time, QStringLiteral("HH:mm:ss")));
    EXPECT_EQ(view->timeOfLine(0).size(), 8);
    EXPECT_EQ(colorOfLine(*view, 0), Palette::withOpacity(Palette::textPrimary(), 0.8));
    EXPECT_EQ(colorOfLine(*view, 1), Palette::orange());
    EXPECT_EQ(colorOfLine(*view, 2), Palette::red());
}

TEST_F(LogViewTest, TextCanBeSelectedButNotTheTimes)
{
    AppModel& m = h.model();
    m.log(QStringLiteral("first line"));
    m.log(QStringLiteral("second line"));
    auto view = open();
    EXPECT_TRUE(view->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(view->isReadOnly());
    view->selectAll();
    const QString selected = view->textCursor().selectedText();
    // Qt joins the blocks of a selection with a paragraph separator, not with a newline.
    EXPECT_EQ(selected, QStringLiteral("first line") + QChar(QChar::ParagraphSeparator) + QStringLiteral("second line"));
    EXPECT_FALSE(selected.contains(view->timeOfLine(0))) << "the times are drawn beside the text, not in it";
}

// Opened, the pane shows the newest line at its bottom, also after it was
// sized again (as the window slides it open); the user may scroll up, and the
// next line brings the newest back.
TEST_F(LogViewTest, OpensAtTheNewestLineAndFollowsEachNewLine)
{
    AppModel& m = h.model();
    for (int i = 0; i < 100; ++i)
        m.log(QStringLiteral("line %1").arg(i));
    auto view = open();
    EXPECT_GT(view->verticalScrollBar()->maximum(), 0);
    EXPECT_TRUE(atBottom(*view)) << "the newest line first";
    view->resize(1000, 120);
    test::settle();
    EXPECT_TRUE(atBottom(*view)) << "and still after a new size";
    // Stands for the user scrolling up. The resize that follows must not pull the view down again;
    // only a new line may.
    view->verticalScrollBar()->setValue(0);
    view->resize(1000, 200);
    test::settle();
    EXPECT_EQ(view->verticalScrollBar()->value(), 0) << "scrolled up by the user, it stays there";
    m.log(QStringLiteral("news"));
    test::settle();
    EXPECT_TRUE(atBottom(*view));
    EXPECT_EQ(view->lineCount(), 101);
}

TEST_F(LogViewTest, KeepsTheNewest2000LinesAndStillFollows)
{
    AppModel& m = h.model();
    // Exactly as many lines as are kept, so each further line pushes one out.
    for (int i = 0; i < 2000; ++i)
        m.log(QStringLiteral("old %1").arg(i));
    auto view = open();
    ASSERT_EQ(view->lineCount(), 2000);
    for (int i = 0; i < 150; ++i) {
        m.log(QStringLiteral("new %1").arg(i));
        if (i % 50 == 0)
            test::settle();
    }
    test::settle();
    EXPECT_EQ(view->lineCount(), 2000);
    // 2000 + 150 lines were logged and 2000 are kept, so "old 0" to "old 149" are gone.
    EXPECT_EQ(view->document()->firstBlock().text(), QStringLiteral("old 150"));
    EXPECT_EQ(view->document()->lastBlock().text(), QStringLiteral("new 149"));
    EXPECT_EQ(view->document()->lastBlock().text(), m.log().back().text);
    EXPECT_FALSE(view->timeOfLine(0).isEmpty()) << "a trimmed list keeps its times";
    EXPECT_TRUE(atBottom(*view));

    // More lines than the log keeps at once: the pane shows the model's list.
    for (int i = 0; i < 2100; ++i)
        m.log(QStringLiteral("flood %1").arg(i));
    test::settle();
    EXPECT_EQ(view->lineCount(), 2000);
    // Of 2100 lines the first 100 are dropped, and nothing the view showed before is left.
    EXPECT_EQ(view->document()->firstBlock().text(), QStringLiteral("flood 100"));
    EXPECT_TRUE(atBottom(*view));
}

} // namespace
} // namespace kn
