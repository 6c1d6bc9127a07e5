#include "stamp/views/LogView.h"

#include <algorithm>

#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include "modelkit/TimeText.h"
#include "stamp/model/AppModel.h"
#include "ui/style/Fonts.h"
#include "ui/style/Palette.h"
#include "ui/style/StatusColors.h"
#include "ui/widgets/EndFollower.h"
#include "ui/widgets/FocusRingOverlay.h"

namespace kn {

namespace {

constexpr int kPad = 14;       // around the list
constexpr int kTimeGap = 10;   // between the time and the text
constexpr int kDocMargin = 4;  // the text document's own margin, inside the padding

// A line's time, kept with its text block so trimming the oldest lines takes it along.
class LineTime : public QTextBlockUserData {
public:
    explicit LineTime(QString text) : text(std::move(text)) {}
    QString text;
};

QColor textColor(Issue::Severity level)
{
    return level == Issue::Severity::info ? Palette::withOpacity(Palette::textPrimary(), 0.8) : severityColor(level);
}

} // namespace

class LogView::Gutter : public QWidget {
public:
    explicit Gutter(LogView& view) : QWidget(&view), view_(view) {}

protected:
    void paintEvent(QPaintEvent* event) override { view_.paintGutter(event); }

private:
    LogView& view_;
};

LogView::LogView(AppModel& model, const QString& timeFormat, QWidget* parent)
    : QPlainTextEdit(parent), model_(model), timeFormat_(timeFormat), gutter_(new Gutter(*this)),
      topLine_(new QWidget(this)),
      end_(new EndFollower(*verticalScrollBar())), follow_(this, [this] { follow(); })
{
    setObjectName(QStringLiteral("LogView"));
    setFont(Fonts::system(11.5, Fonts::Weight::regular, Fonts::Design::monospaced));
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setMaximumBlockCount(static_cast<int>(AppModel::kLogLimit));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Its lines can be selected and copied from the keyboard too; a ring
    // shows when the keyboard is on it (a click gives the focus for copying
    // without one).
    new FocusRingOverlay(*this, 0);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    document()->setDocumentMargin(kDocMargin);

    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Palette::bgDeep());
    palette.setColor(QPalette::Window, Palette::bgDeep());
    setPalette(palette);
    setAutoFillBackground(true);

    QPalette line = topLine_->palette();
    line.setColor(QPalette::Window, Palette::hairline());
    topLine_->setPalette(line);
    topLine_->setAutoFillBackground(true);

    timeWidth_ = fontMetrics().horizontalAdvance(timeText(std::chrono::system_clock::now(), timeFormat_));
    // The padding: the time column and the space after it lie left of the text.
    setViewportMargins(kPad + timeWidth_ + kTimeGap - kDocMargin, kPad - kDocMargin, kPad - kDocMargin,
                       kPad - kDocMargin);

    connect(this, &QPlainTextEdit::updateRequest, gutter_, [this](const QRect& rect, int dy) {
        if (dy != 0)
            gutter_->scroll(0, dy);
        else
            gutter_->update(0, rect.y(), gutter_->width(), rect.height());
    });
    connect(&model_, &AppModel::logChanged, this, [this] { follow_.request(); });

    for (const LogLine& line : model_.log())
        append(line);
    // Opened, the pane shows the newest lines: what just happened (the
    // analysis, the stamping) is what the user opened it for.
    scrollToEnd();
}

void LogView::scrollToEnd()
{
    end_->toEnd();
}

int LogView::lineCount() const
{
    return document()->isEmpty() ? 0 : document()->blockCount();
}

QString LogView::timeOfLine(int line) const
{
    const QTextBlock block = document()->findBlockByNumber(line);
    const auto* time = block.isValid() ? static_cast<LineTime*>(block.userData()) : nullptr;
    return time ? time->text : QString();
}

void LogView::append(const LogLine& line)
{
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // One block per line. (The plain text layout, which keeps the newest
    // lines cheaply, lays lines out at the font's own spacing: no gap of
    // their own between them.)
    if (!document()->isEmpty())
        cursor.insertBlock();
    QTextCharFormat format;
    format.setForeground(textColor(line.level));
    cursor.insertText(line.text, format);
    cursor.block().setUserData(new LineTime(timeText(line.time, timeFormat_)));
    lastShown_ = line.id;
}

void LogView::follow()
{
    const std::deque<LogLine>& log = model_.log();
    // The lines after the last one shown; all of them when it has left the log.
    auto next = log.begin();
    if (lastShown_) {
        auto it = std::find_if(log.rbegin(), log.rend(), [&](const LogLine& l) { return l.id == *lastShown_; });
        if (it != log.rend()) {
            next = it.base();
        } else {
            clear();
            lastShown_.reset();
        }
    }
    if (next == log.end())
        return;
    for (; next != log.end(); ++next)
        append(*next);
    // The newest line at the bottom of the pane, without animation, also
    // when the user had scrolled up.
    scrollToEnd();
}

void LogView::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    // The gutter lies left of the text area, its top level with it, so both
    // share the text's vertical coordinates.
    gutter_->setGeometry(0, viewport()->y(), viewportMargins().left(), viewport()->height());
    topLine_->setGeometry(0, 0, width(), 1);
    topLine_->raise();
}

void LogView::paintGutter(QPaintEvent* event)
{
    QPainter painter(gutter_);
    painter.setFont(font());
    painter.setPen(Palette::textTertiary());
    const QFontMetrics metrics(font());
    QTextBlock block = firstVisibleBlock();
    qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
    while (block.isValid() && top <= event->rect().bottom()) {
        const qreal height = blockBoundingRect(block).height();
        if (block.isVisible() && top + height >= event->rect().top()) {
            if (const auto* time = static_cast<LineTime*>(block.userData())) {
                // On the first line of the block, on the text's baseline.
                const QTextLine first = block.layout()->lineAt(0);
                const qreal y = top + (first.isValid() ? first.y() : 0);
                painter.drawText(QRectF(kPad, y, timeWidth_ + 1, metrics.height()), Qt::AlignLeft | Qt::AlignTop,
                                 time->text);
            }
        }
        top += height;
        block = block.next();
    }
}

} // namespace kn
