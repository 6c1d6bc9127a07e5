#include "session/views/SetupControls.h"

#include <QCheckBox>
#include <QLabel>
#include <QToolButton>

#include "ui/style/Fonts.h"
#include "ui/style/Symbols.h"

namespace kn {

namespace {

// The symbols of the row buttons stand beside 13-px text.
constexpr double kSymbolTextSize = 13;
// Room around a symbol for the pressed and hovered panel.
constexpr int kButtonInset = 3;

} // namespace

QLabel* makeTextLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    setTextColor(*label, color);
    return label;
}

QLabel* makeWrappedLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    QLabel* label = makeTextLabel(text, font, color, parent);
    label->setWordWrap(true);
    return label;
}

void showLabelText(QLabel& label, const QString& text)
{
    if (label.text() != text)
        label.setText(text);
}

void setTextColor(QWidget& widget, const QColor& color)
{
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

QToolButton* makeSymbolButton(const QString& symbol, const QColor& color, const QString& help, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    const int side = Symbols::boxSize(kSymbolTextSize);
    button->setIconSize(QSize(side, side));
    button->setIcon(Symbols::icon(symbol, color));
    button->setFixedSize(side + 2 * kButtonInset, side + 2 * kButtonInset);
    button->setToolTip(help);
    // What the icon draws, for tests and the picture harness.
    button->setProperty("symbol", symbol);
    button->setProperty("symbolColor", color);
    return button;
}

QCheckBox* makeCheckToggle(const QString& text, const QFont& font, const QColor& color, const QString& help,
                           QWidget* parent)
{
    auto* box = new QCheckBox(text, parent);
    box->setFont(font);
    setTextColor(*box, color);
    box->setToolTip(help);
    return box;
}

} // namespace kn
