#include "session/views/NameField.h"

#include <QPainter>
#include <QSignalBlocker>

#include "ui/style/Palette.h"
#include "ui/style/RoundedShape.h"

namespace kn {

NameField::NameField(const QFont& font, const QString& placeholder, QWidget* parent) : QLineEdit(parent)
{
    setFont(font);
    setFrame(false);
    setPlaceholderText(placeholder);
    // Files dragged over a name go to the window's drop handling, never into
    // the text as paths.
    setAcceptDrops(false);
    // The style fills the field with the base colour; a plain field shows
    // what lies under it, and a filled one its own rounded surface.
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::PlaceholderText, Palette::textTertiary());
    setPalette(p);
    setTextColor(Palette::textPrimary());
}

void NameField::setFill(const QColor& fill, qreal radius, int padX, int padY)
{
    fill_ = fill;
    radius_ = radius;
    setTextMargins(padX, padY, padX, padY);
    update();
}

QColor NameField::textColor() const
{
    return palette().color(QPalette::Active, QPalette::Text);
}

void NameField::setTextColor(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    showColor();
}

void NameField::setEditable(bool editable)
{
    if (editable == isEditable())
        return;
    // Read-only rather than disabled: a disabled field would hand the
    // keyboard focus to whatever comes next, and lose its cursor.
    setReadOnly(!editable);
    showColor();
}

void NameField::showColor()
{
    const QColor shown = isEditable() ? color_ : palette().color(QPalette::Disabled, QPalette::Text);
    if (shown == textColor())
        return;
    QPalette p = palette();
    p.setColor(QPalette::Active, QPalette::Text, shown);
    p.setColor(QPalette::Inactive, QPalette::Text, shown);
    setPalette(p);
}

void NameField::showText(const QString& text)
{
    if (text == this->text())
        return;
    const QSignalBlocker blocker(this);
    setText(text);
}

void NameField::paintEvent(QPaintEvent* event)
{
    if (fill_.alpha() > 0) {
        QPainter painter(this);
        fillRounded(painter, rect(), radius_, fill_);
    }
    QLineEdit::paintEvent(event);
}

} // namespace kn
