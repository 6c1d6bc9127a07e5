/*
 * Makes the setup cards' wrapped labels, symbol buttons and checkboxes, and keeps their text
 * colour in the widget's own palette. setTextColor writes that colour and textColor reads it back,
 * so no separate copy has to be kept in step.
 */
#include "session/views/SetupControls.h"

#include <QCheckBox>
#include <QLabel>

#include "ui/style/Fonts.h"
#include "ui/style/Palette.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/PlainButton.h"

namespace kn {

QLabel* makeWrappedLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    QLabel* label = makeLabel(text, font, color, parent);
    label->setWordWrap(true);
    return label;
}

void setTextColor(QWidget& widget, const QColor& color)
{
    // Active WindowText stands for all six entries written below; when it already matches, the
    // palette is left untouched and no palette change goes out.
    if (textColor(widget) == color)
        return;
    QPalette p = widget.palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            p.setColor(group, role, color);
    widget.setPalette(p);
}

QColor textColor(const QWidget& widget)
{
    return widget.palette().color(QPalette::Active, QPalette::WindowText);
}

PlainButton* makeSymbolButton(const QString& symbol, const QColor& color, const QString& help, QWidget* parent)
{
    auto* button = new PlainButton({}, symbol, Fonts::system(13), color, parent);
    button->setToolTip(help);
    return button;
}

QCheckBox* makeCheckToggle(const QString& text, const QFont& font, const QColor& color, const QString& help,
                           QWidget* parent)
{
    auto* box = new QCheckBox(text, parent);
    box->setFont(font);
    setTextColor(*box, color);
    // Fusion outlines the box in the window colour darkened, which vanishes
    // on the dark rows; from the tertiary text colour the empty box stays
    // visible as a box.
    QPalette outline = box->palette();
    // Starts from the palette setTextColor has just filled, so the text colour survives the second
    // setPalette. With no group named, the colour goes into the disabled group too.
    outline.setColor(QPalette::Window, Palette::textTertiary());
    box->setPalette(outline);
    box->setToolTip(help);
    return box;
}

} // namespace kn
