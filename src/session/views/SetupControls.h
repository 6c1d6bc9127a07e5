#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QCheckBox;
class QLabel;
class QWidget;

namespace kn {

class PlainButton;

// The small controls of the session window's cards, made one way everywhere:
// wrapped texts, borderless symbol buttons with a help text, and checkboxes.
// Colours go into the active and inactive palette groups only, so a disabled
// checkbox dims as the style's disabled colours say.

// A transparent label of `text` in `font` and `color` that wraps onto as many
// lines as it needs.
QLabel* makeWrappedLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent);
// The text colour of a label or checkbox.
void setTextColor(QWidget& widget, const QColor& color);
QColor textColor(const QWidget& widget);

// A borderless button that is only a symbol in `color` beside 13-px text,
// with the help text as its tooltip.
PlainButton* makeSymbolButton(const QString& symbol, const QColor& color, const QString& help, QWidget* parent);
// A checkbox labelled `text` in `font` and `color`, with the help text as its tooltip.
QCheckBox* makeCheckToggle(const QString& text, const QFont& font, const QColor& color, const QString& help,
                           QWidget* parent);

} // namespace kn
