#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include "ui/style/Fonts.h"

class QVariantAnimation;

namespace kn {

// One symbol image on its own, drawn in a colour and centred in the widget,
// with the two effects the views ask for: a pulse (the image fades down and
// back up, over and over, while pulsing is on) and a bounce (one quick grow and
// settle). While Animations are off both effects are left out and the image
// stands still at full strength. Main thread only.
class SymbolView : public QWidget {
    Q_OBJECT
public:
    // `pointSize` as for text beside it: the widget is Symbols::boxSize of it.
    SymbolView(const QString& symbol, const QColor& color, double pointSize,
               Fonts::Weight weight = Fonts::Weight::regular, QWidget* parent = nullptr);

    const QString& symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    const QColor& color() const { return color_; }
    void setColor(const QColor& color);

    bool isPulsing() const { return pulsing_; }
    // Starts or stops the pulse; the image returns to full strength when it stops.
    void setPulsing(bool pulsing);
    // Plays the bounce once (restarting it when it is already playing).
    void bounce();
    // True while an effect is moving the image.
    bool isAnimating() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QColor color_;
    Fonts::Weight weight_;
    int side_;
    bool pulsing_ = false;
    qreal opacity_ = 1;
    qreal scale_ = 1;
    QVariantAnimation* pulse_ = nullptr;
    QVariantAnimation* bounce_ = nullptr;
};

} // namespace kn
