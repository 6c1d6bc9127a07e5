#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QCheckBox;
class QLabel;
class QToolButton;
class QWidget;

namespace kn {

// The small controls of the session window's cards, made one way everywhere:
// plain texts, borderless symbol buttons with a help text, and checkboxes.
// Colours go into the active and inactive palette groups only, so a disabled
// control dims as the style's disabled colours say.

// A transparent label of `text` in `font` and `color`.
QLabel* makeTextLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent);
// The same, wrapping onto as many lines as it needs.
QLabel* makeWrappedLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent);
// Sets the label's text only when it differs, so an unchanged refresh lays nothing out.
void showLabelText(QLabel& label, const QString& text);
// The text colour of a label, checkbox or button.
void setTextColor(QWidget& widget, const QColor& color);
QColor textColor(const QWidget& widget);

// A button that is only a symbol in `color` (dimmed when disabled), with the
// help text as its tooltip.
QToolButton* makeSymbolButton(const QString& symbol, const QColor& color, const QString& help, QWidget* parent);
// A checkbox labelled `text` in `font` and `color`, with the help text as its tooltip.
QCheckBox* makeCheckToggle(const QString& text, const QFont& font, const QColor& color, const QString& help,
                           QWidget* parent);

} // namespace kn
