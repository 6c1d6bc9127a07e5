#include "session/views/SessionLog.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextLayout>

#include "session/model/SessionModel.h"
#include "modelkit/TimeText.h"
#include "ui/style/Fonts.h"
#include "ui/style/Palette.h"
#include "ui/style/StatusColors.h"
#include "ui/widgets/EndFollower.h"

namespace kn {

namespace {

const QString kTimeFormat = QStringLiteral("HH:mm:ss");

// A line's time and identity, kept with its text block.
class LineData : public QTextBlockUserData {
public:
    LineData(QString time, const Uuid& id) : time(std::move(time)), id(id) {}
    QString time;
    Uuid id;
};

const LineData* dataOf(const QTextBlock& block)
{
    return block.isValid() ? static_cast<const LineData*>(block.userData()) : nullptr;
}

// Information reads a little softer than the names and values around it;
// warnings and errors take their level's colour.
QColor lineColor(Issue::Severity level)
{
    const QColor& color = severityColor(level);
    return color == Palette::textSecondary() ? Palette::withOpacity(Palette::textPrimary(), 0.8) : color;
}

} // namespace

SessionLog::SessionLog(SessionModel& model, QWidget* parent)
    : QTextEdit(parent), model_(model),
      timeFont_(Fonts::system(11, Fonts::Weight::regular, Fonts::Design::monospaced)),
      end_(new EndFollower(*verticalScrollBar())), follow_(this, [this] { follow(); })
{
    setObjectName(QStringLiteral("SessionLog"));
    setFont(Fonts::system(11.5));
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setAcceptRichText(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Read-only lines have no place to type: a selection shows, a caret would not belong.
    setCursorWidth(0);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Palette::bgDeep());
    palette.setColor(QPalette::Window, Palette::bgDeep());
    setPalette(palette);
    setAutoFillBackground(true);

    // Every time has the same width: the digits of the font do.
    timeWidth_ = QFontMetrics(timeFont_).horizontalAdvance(QStringLiteral("00:00:00"));
    applyMargins();

    connect(&model_, &SessionModel::logChanged, this, [this] { follow_.request(); });

    // Opened, the pane shows the newest lines: what just happened is what
    // the user opened it for.
    for (int i = 0; i < int(model_.log().size()); ++i)
        appendLine(i);
    shown_ = int(model_.log().size());
    scrollToEnd();
}

void SessionLog::applyMargins()
{
    // The padding lies inside the document, so it scrolls with the lines;
    // the time column and its gap lie left of the text.
    QTextFrameFormat frame = document()->rootFrame()->frameFormat();
    frame.setTopMargin(kPadding);
    frame.setBottomMargin(kPadding);
    frame.setRightMargin(kPadding);
    frame.setLeftMargin(kPadding + timeWidth_ + kTimeGap);
    document()->rootFrame()->setFrameFormat(frame);
}

int SessionLog::lineCount() const
{
    return shown_;
}

QString SessionLog::textOfLine(int line) const
{
    return line >= 0 && line < shown_ ? document()->findBlockByNumber(line).text() : QString();
}

QString SessionLog::timeOfLine(int line) const
{
    const LineData* data = line >= 0 && line < shown_ ? dataOf(document()->findBlockByNumber(line)) : nullptr;
    return data ? data->time : QString();
}

void SessionLog::appendLine(int index)
{
    const LogLine& line = model_.log()[size_t(index)];
    QTextCharFormat format;
    format.setForeground(lineColor(line.level));
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    if (index > 0) {
        QTextBlockFormat block;
        block.setTopMargin(kLineGap);
        cursor.insertBlock(block, format);
    }
    cursor.insertText(line.text, format);
    cursor.block().setUserData(new LineData(timeText(line.time, kTimeFormat), line.id));
}

void SessionLog::startOver()
{
    clear();
    applyMargins();
    shown_ = 0;
}

void SessionLog::follow()
{
    const std::vector<LogLine>& log = model_.log();
    const int before = shown_;
    // The lines on show are still the log's first lines unless the log was
    // emptied since (a sync started); then the pane starts over.
    bool continues = shown_ <= int(log.size());
    if (continues && shown_ > 0) {
        const LineData* last = dataOf(document()->findBlockByNumber(shown_ - 1));
        continues = last && last->id == log[size_t(shown_ - 1)].id;
    }
    if (!continues)
        startOver();
    // Text inserted where the user's selection ends would carry its end
    // along; the selection stays as the user made it.
    const QTextCursor kept = textCursor();
    const int anchor = kept.anchor();
    const int position = kept.position();
    for (int i = shown_; i < int(log.size()); ++i)
        appendLine(i);
    if (continues && (textCursor().anchor() != anchor || textCursor().position() != position)) {
        QTextCursor restored(document());
        restored.setPosition(anchor);
        restored.setPosition(position, QTextCursor::KeepAnchor);
        setTextCursor(restored);
    }
    shown_ = int(log.size());
    if (!continues || shown_ != before)
        scrollToEnd();
}

void SessionLog::scrollToEnd()
{
    if (shown_ == 0)
        return;
    // Lays out whatever is still waiting, so the range below is the whole document's.
    document()->documentLayout()->documentSize();
    end_->toEnd();
}

void SessionLog::paintEvent(QPaintEvent* event)
{
    QTextEdit::paintEvent(event);

    // The times, left of the text, each on the baseline of its line's first row.
    QPainter painter(viewport());
    painter.setFont(timeFont_);
    painter.setPen(Palette::textTertiary());
    const QRect area = event->rect();
    const int scroll = verticalScrollBar()->value();
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    const int first = layout->hitTest(QPointF(frameWidth() + 1, area.top() + scroll), Qt::FuzzyHit);
    QTextBlock block = document()->findBlock(std::max(0, first));
    // A hit in the gap between two lines lands on the lower one; the one above may still show.
    if (block.previous().isValid())
        block = block.previous();
    for (; block.isValid(); block = block.next()) {
        const QRectF box = layout->blockBoundingRect(block).translated(0, -scroll);
        if (box.top() > area.bottom())
            break;
        const LineData* data = dataOf(block);
        const QTextLine row = block.layout() ? block.layout()->lineAt(0) : QTextLine();
        if (!data || !row.isValid())
            continue;
        const qreal baseline = block.layout()->position().y() - scroll + row.y() + row.ascent();
        painter.drawText(QPointF(kPadding, baseline), data->time);
    }
}

} // namespace kn
