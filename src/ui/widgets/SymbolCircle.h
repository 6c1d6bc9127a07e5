#pragma once

#include <QColor>
#include <QWidget>

#include "ui/style/Fonts.h"

namespace kn {

class SymbolView;

// A symbol centred on a filled circle of its own colour at a low opacity: the
// status panel's phase icon and the filled drop zone's badge. The symbol can
// pulse and bounce (SymbolView). Main thread only.
class SymbolCircle : public QWidget {
    Q_OBJECT
public:
    SymbolCircle(int diameter, double fillOpacity, const QString& symbol, const QColor& color, double symbolSize,
                 Fonts::Weight weight, QWidget* parent = nullptr);

    SymbolView& symbolView() { return *symbol_; }
    const SymbolView& symbolView() const { return *symbol_; }
    void setSymbol(const QString& symbol, const QColor& color);

    QSize sizeHint() const override { return {diameter_, diameter_}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int diameter_;
    double fillOpacity_;
    SymbolView* symbol_;
};

} // namespace kn
