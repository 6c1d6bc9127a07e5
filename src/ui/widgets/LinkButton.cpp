#include "ui/widgets/LinkButton.h"

#include <QFontMetrics>
#include <QPainter>

#include "ui/style/Palette.h"

namespace kn {

LinkButton::LinkButton(const QString& title, const QFont& font, QWidget* parent) : QAbstractButton(parent)
{
    setText(title);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize LinkButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 4, metrics.height() + 4};
}

void LinkButton::enterEvent(QEnterEvent*)
{
    hovered_ = true;
    update();
}

void LinkButton::leaveEvent(QEvent*)
{
    hovered_ = false;
    update();
}

void LinkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QFont font = this->font();
    font.setUnderline(hovered_ && isEnabled());
    painter.setFont(font);
    QColor ink = isEnabled() ? Palette::amber() : Palette::textTertiary();
    if (isDown())
        ink = Palette::withOpacity(ink, 0.7);
    painter.setPen(ink);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

} // namespace kn
