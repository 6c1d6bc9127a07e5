/*
 * Builds labels whose colour comes from their own palette, and changes text and letter spacing for
 * callers.
 */
#include "ui/widgets/Labels.h"

#include <QLabel>
#include <QPalette>

namespace kn {

namespace {

void setLabelColor(QLabel& label, const QColor& color)
{
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label.setPalette(palette);
}

} // namespace

QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    // Left to guess, QLabel would draw a text that looks like markup as rich text.
    label->setTextFormat(Qt::PlainText);
    setLabelColor(*label, color);
    return label;
}

void setLabelText(QLabel& label, const QString& text)
{
    if (label.text() != text)
        label.setText(text);
}

QFont tracked(QFont font, qreal spacing)
{
    // The font came by value, so the caller's own stays unchanged.
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

} // namespace kn
