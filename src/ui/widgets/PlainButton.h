#pragma once

#include <QAbstractButton>
#include <QColor>

namespace kn {

// A button with no chrome: a symbol and a title in one colour, as the log
// switch of the action bars and the header's settings button are drawn. An
// empty title leaves the symbol alone. Dims to 0.4 when disabled.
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

private:
    int symbolSide() const;

    QString symbol_;
    QColor color_;
};

} // namespace kn
