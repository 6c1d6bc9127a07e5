#include "ui/widgets/ClampedLabel.h"

#include <algorithm>
#include <cmath>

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
    text_ = text;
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
    elide_ = mode;
    update();
}

void ClampedLabel::setAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    update();
}

QStringList ClampedLabel::layoutLines(int width, bool* cut) const
{
    QStringList lines;
    *cut = false;
    if (text_.isEmpty() || width <= 0)
        return lines;
    const QFontMetrics metrics(font());
    if (maxLines_ == 1) {
        const QString shown = metrics.elidedText(text_, elide_, width);
        *cut = shown != text_;
        lines << shown;
        return lines;
    }
    QTextLayout layout(text_, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lines.size() == maxLines_ - 1) {
            // The last line holds the rest, elided when it is too long.
            const QString rest = text_.mid(line.textStart());
            const QString shown = metrics.elidedText(rest, Qt::ElideRight, width);
            *cut = shown != rest;
            lines << shown;
            break;
        }
        lines << text_.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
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
    const int full = metrics.horizontalAdvance(text_);
    const int width = maxLines_ == 1 ? full : std::min(full, 360);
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
