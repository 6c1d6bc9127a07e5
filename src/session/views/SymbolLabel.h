#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include "ui/style/Fonts.h"

namespace kn {

class ClampedLabel;
class SymbolView;

// A label of a symbol and a text in one colour, the symbol level with the
// text's first line: the failure of the status box and the status line of the
// action bar. The text wraps onto at most `maxLines` lines (0: as many as it
// needs); what does not fit is cut at the end of the last line, never inside
// the text, and the whole text is then the label's tooltip. An empty symbol
// leaves the text alone. Main thread only.
class SymbolLabel : public QWidget {
    Q_OBJECT
public:
    SymbolLabel(double fontSize, Fonts::Weight weight, QWidget* parent = nullptr);

    void setContent(const QString& text, const QString& symbol, const QColor& color, int maxLines);

    // The whole text, also when it is drawn cut.
    const QString& text() const { return fullText_; }
    const QString& symbol() const { return symbol_; }
    const QColor& color() const { return color_; }
    // The text's lines as drawn at the current width.
    QStringList shownLines() const;
    const ClampedLabel& textLabel() const { return *text_; }
    const SymbolView& symbolView() const { return *symbolView_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The whole text as the tooltip while it is drawn cut; none otherwise.
    void followCut();

    double fontSize_;
    QString fullText_;
    Fonts::Weight weight_;
    QString symbol_;
    QColor color_;
    int maxLines_ = -1;
    SymbolView* symbolView_;
    ClampedLabel* text_;
};

} // namespace kn
