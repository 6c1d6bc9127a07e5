#pragma once

#include <QColor>
#include <QWidget>

namespace kn {

// A thin progress bar: a hairline track with the done part in the tint, as a
// rounded capsule. The value is a fraction, clamped to 0 ... 1 when drawn.
// Main thread only.
class LinearProgress : public QWidget {
    Q_OBJECT
public:
    explicit LinearProgress(const QColor& tint, QWidget* parent = nullptr);

    double value() const { return value_; }
    void setValue(double value);
    const QColor& tint() const { return tint_; }

    QSize sizeHint() const override { return {200, 6}; }
    QSize minimumSizeHint() const override { return {20, 6}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor tint_;
    double value_ = 0;
};

} // namespace kn
