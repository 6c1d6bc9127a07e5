#pragma once

#include <QAbstractButton>

#include "ui/style/KeyboardFocus.h"
#include <QColor>

namespace kn {

// A button with no chrome: a symbol and a title in one colour, as the log
// switch of the action bars and the header's settings button are drawn. An
// empty title leaves the symbol alone. Dims to 0.4 when disabled. Tab reaches
// it (a click does not take the focus) and a ring then surrounds it.
// Main thread only.
class PlainButton : public QAbstractButton {
    Q_OBJECT
public:
    PlainButton(const QString& title, const QString& symbol, const QFont& font, const QColor& color,
                QWidget* parent = nullptr);

    const QString& symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    const QColor& color() const { return color_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    KeyboardFocus focus_;
    int symbolSide() const;

    QString symbol_;
    QColor color_;
};

} // namespace kn
