#pragma once

#include <QColor>
#include <QWidget>

namespace kn {

// A small capsule badge: its text verbatim in 11-px semibold, in `color`, on a
// capsule of the same colour at opacity 0.16, padded 8 left and right and 3
// above and below. Main thread only.
class Pill : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPadX = 8;
    static constexpr int kPadY = 3;
    static constexpr qreal kFillOpacity = 0.16;

    Pill(const QString& text, const QColor& color, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    const QColor& color() const { return color_; }
    void setColor(const QColor& color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor color_;
};

} // namespace kn
