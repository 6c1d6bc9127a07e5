#pragma once

#include <QWidget>

#include "ui/style/KeyboardFocus.h"

namespace kn {

// The focus ring of a control that does not paint one itself (a scrolling
// list, a log pane): a see-through child laid over the whole control that
// draws the ring while the keyboard has brought the focus to it. It follows
// the control's size and takes no clicks. Made by and owned by the control
// it watches. Main thread only.
class FocusRingOverlay : public QWidget {
    Q_OBJECT
public:
    // Watches `control` (its parent) and draws with corners of `radius`.
    FocusRingOverlay(QWidget& control, qreal radius);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget& control_;
    qreal radius_;
    KeyboardFocus focus_;
};

} // namespace kn
