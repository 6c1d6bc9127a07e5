#pragma once

#include <QAbstractButton>

#include "ui/style/KeyboardFocus.h"

namespace kn {

// An on/off switch: a small capsule with a round knob, filled with the accent
// (amber) while on and raised grey while off. Checkable; the user flips it
// with a click or the space bar and `clicked(bool)` reports it; setChecked
// from a refresh emits no click. While it holds the focus it was given with
// the keyboard, an amber ring surrounds the capsule, inside the widget's own
// margin (focus a window hands it on opening shows no ring). Main thread only.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // The whole widget takes clicks, not only the capsule.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    KeyboardFocus focus_;
};

} // namespace kn
