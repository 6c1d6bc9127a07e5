#include "ui/widgets/ClampedLabel.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

namespace kn {

ClampedLabel::ClampedLabel(int maxLines, const QFont& font, const QColor& color, QWidget* parent)
    : QWidget(parent), maxLines_(std::max(1, maxLines)), color_(color)
{
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ClampedLabel::setText(const QString& text)
{
    if (text == text_)
        return;
    // A new text asks the layout again only when it changes the size asked
    // for: a label whose width the layout gives (Ignored) asks only when it
    // needs another number of lines. A window full of cards is laid out again
    // for every such request, so a counting label must not ask each time.
    const bool widthGiven = sizePolicy().horizontalPolicy() == QSizePolicy::Ignored;
    const QSize oldHint = widthGiven ? QSize() : sizeHint();
    const int oldHeight = heightForWidth(width());
    text_ = text;
    cachedWidth_ = -1;
    if ((widthGiven ? QSize() : sizeHint()) != oldHint || heightForWidth(width()) != oldHeight)
        updateGeometry();
    update();
}

void ClampedLabel::setColor(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    update();
}

void ClampedLabel::setElideMode(Qt::TextElideMode mode)
{
    if (mode == elide_)
        return;
    elide_ = mode;
    cachedWidth_ = -1;
    update();
}

void ClampedLabel::setAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    update();
}

void ClampedLabel::setKeepsPhrases(bool keep)
{
    if (keep == keepsPhrases_)
        return;
    keepsPhrases_ = keep;
    cachedWidth_ = -1;
    updateGeometry();
    update();
}

void ClampedLabel::setKeepsLastLine(bool keep)
{
    if (keep == keepsLastLine_)
        return;
    keepsLastLine_ = keep;
    cachedWidth_ = -1;
    updateGeometry();
    update();
}

QStringList ClampedLabel::layoutLines(int width, bool* cut) const
{
    if (width == cachedWidth_) {
        *cut = cachedCut_;
        return cachedLines_;
    }
    QStringList lines = computeLines(width, cut);
    cachedWidth_ = width;
    cachedLines_ = lines;
    cachedCut_ = *cut;
    return lines;
}

QString ClampedLabel::wrapText(const QString& part) const
{
    if (!keepsPhrases_)
        return part;
    QString text = part;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char(' '))
            continue;
        const QChar before = i > 0 ? part[i - 1] : QChar();
        const bool breaks = before == QChar(0x00B7) || before == QLatin1Char(',');
        if (!breaks)
            text[i] = QChar(QChar::Nbsp);
    }
    return text;
}

QStringList ClampedLabel::wrapParts(const QStringList& parts, int maxLines, int width, bool* cut) const
{
    QStringList lines;
    const QFontMetrics metrics(font());
    // Line breaks in the text start new lines; each part wraps on its own.
    for (qsizetype p = 0; p < parts.size(); ++p) {
        const QString& part = parts[p];
        const bool lastPart = p == parts.size() - 1;
        // Laid out with the breaking rules, cut from the text itself: both
        // have the same characters at the same places.
        QTextLayout layout(wrapText(part), font());
        QTextOption option;
        option.setWrapMode(maxLines_ == 1 ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            const QString rest = part.mid(line.textStart());
            if (lines.size() == maxLines - 1) {
                // The last line holds the rest of this part, elided when it is too long.
                const Qt::TextElideMode mode = maxLines_ == 1 ? elide_ : Qt::ElideRight;
                QString shown = metrics.elidedText(rest, mode, width);
                *cut = *cut || shown != rest || !lastPart;
                if (!lastPart && shown == rest)
                    shown = metrics.elidedText(rest + QStringLiteral(" …"), Qt::ElideRight, width);
                lines << shown;
                layout.endLayout();
                return lines;
            }
            lines << part.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        if (part.isEmpty())
            lines << QString();
    }
    return lines;
}

QStringList ClampedLabel::computeLines(int width, bool* cut) const
{
    *cut = false;
    if (text_.isEmpty() || width <= 0)
        return {};
    QStringList parts = text_.split(QLatin1Char('\n'));
    if (!keepsLastLine_ || parts.size() < 2 || maxLines_ < 2)
        return wrapParts(parts, maxLines_, width, cut);
    // The last line first: it is always shown, cut only when it alone is
    // wider than the label.
    const QString last = parts.takeLast();
    const QString shownLast = QFontMetrics(font()).elidedText(last, Qt::ElideRight, width);
    QStringList lines = wrapParts(parts, maxLines_ - 1, width, cut);
    *cut = *cut || shownLast != last;
    lines << shownLast;
    return lines;
}

QStringList ClampedLabel::shownLines() const
{
    bool cut = false;
    return layoutLines(width(), &cut);
}

bool ClampedLabel::isCut() const
{
    bool cut = false;
    layoutLines(width(), &cut);
    return cut;
}

QSize ClampedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Asks for the text's width on one line; the layout gives what it can.
    int full = 0;
    for (const QString& part : text_.split(QLatin1Char('\n')))
        full = std::max(full, metrics.horizontalAdvance(part));
    // A pixel to spare, so the text laid out at exactly this width is never cut.
    const int width = (maxLines_ == 1 ? full : std::min(full, 360)) + 2;
    return {width, heightForWidth(std::max(1, width))};
}

QSize ClampedLabel::minimumSizeHint() const
{
    return {0, QFontMetrics(font()).height()};
}

int ClampedLabel::heightForWidth(int width) const
{
    const QFontMetrics metrics(font());
    bool cut = false;
    const int lines = std::max<int>(1, int(layoutLines(width, &cut).size()));
    return lines * metrics.lineSpacing() - metrics.leading();
}

void ClampedLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        cachedWidth_ = -1;
    QWidget::changeEvent(event);
}

void ClampedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(color_);
    const QFontMetrics metrics(font());
    const QStringList lines = shownLines();
    const int total = int(lines.size()) * metrics.lineSpacing() - metrics.leading();
    int y = 0;
    if (alignment_ & Qt::AlignVCenter)
        y = std::max(0, (height() - total) / 2);
    for (const QString& line : lines) {
        const QRect box(0, y, width(), metrics.height());
        painter.drawText(box, int(alignment_ & Qt::AlignHorizontal_Mask) | Qt::AlignTop | Qt::TextSingleLine, line);
        y += metrics.lineSpacing();
    }
}

} // namespace kn
