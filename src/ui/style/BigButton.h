#pragma once

#include <QAbstractButton>

#include "ui/style/BigButtonStyle.h"
#include "ui/style/IconLabel.h"
#include "ui/style/KeyboardFocus.h"

namespace kn {

// A large button drawn in BigButtonStyle: the label (symbol, then title) in
// 14-px semibold, padded 20 left and right and 11 above and below, on a
// rounded rectangle of radius 11. The whole padded rectangle takes clicks.
// Its look follows the widget's enabled state, so disabling the button or
// any widget holding it dims it. Focus reached with the keyboard draws a ring
// inside its edge (a click gives no ring). Main thread only.
class BigButton : public QAbstractButton {
    Q_OBJECT
public:
    BigButton(const IconLabel& label, const BigButtonStyle& style, QWidget* parent = nullptr);
    // A button whose label has no symbol.
    BigButton(const QString& title, const BigButtonStyle& style, QWidget* parent = nullptr);

    IconLabel label() const { return {text(), symbol_}; }
    void setLabel(const IconLabel& label);
    const BigButtonStyle& buttonStyle() const { return style_; }
    void setButtonStyle(const BigButtonStyle& style);

    QSize sizeHint() const override;
    // The size it would take with another title (its symbol kept).
    QSize sizeHintFor(const QString& title) const;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // It has the focus, and the keyboard brought it there (so Return may press it).
    bool hasKeyboardFocus() const { return focus_.isShown(*this); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int contentWidth() const { return contentWidth(text()); }
    int contentWidth(const QString& title) const;

    QString symbol_;
    BigButtonStyle style_;
    // Reached with the keyboard: a ring inside the edge shows where Space acts.
    KeyboardFocus focus_;
};

} // namespace kn
