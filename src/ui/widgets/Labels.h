#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace kn {

// Plain labels of the views: a text in a font of the style kit and a colour of
// the palette (opacity included), on a transparent background.
QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent);
// Sets the text only when it differs, so an unchanged refresh lays nothing out again.
void setLabelText(QLabel& label, const QString& text);
// The font with a letter spacing (tracking) in pixels, as the captions have it.
QFont tracked(QFont font, qreal spacing);

} // namespace kn
