#pragma once

#include <QWidget>

class QHBoxLayout;

namespace kn {

// The bar fixed at the bottom of the session window: a row of commands,
// centred vertically 12 apart and padded 20 left and right and 12 above and
// below, on the deep background at 0.9 with a hairline along its top edge.
// It is as tall as one row of large buttons even while it holds nothing, so
// the scroll area above it does not jump when its commands come and go.
// Main thread only.
class ActionBarContainer : public QWidget {
    Q_OBJECT
public:
    explicit ActionBarContainer(QWidget* parent = nullptr);

    // Where the bar's items go, left to right.
    QHBoxLayout& row() { return *row_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* row_;
};

} // namespace kn
