#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace kn {

// A small indeterminate activity indicator: twelve spokes round a centre, the
// brightest one going round while the spinner is shown. While Animations are
// off it stands still. Main thread only.
class ActivitySpinner : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 16; // the platform's small control size

    explicit ActivitySpinner(const QColor& color, QWidget* parent = nullptr);

    bool isSpinning() const { return timer_.isActive(); }
    QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor color_;
    QTimer timer_;
    int step_ = 0;
};

} // namespace kn
