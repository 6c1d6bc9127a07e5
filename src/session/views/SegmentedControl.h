#pragma once

#include <QStringList>
#include <QWidget>

namespace kn {

// A row of equal segments in one rounded track, at most one of them selected.
// "None selected" is a state of its own: it shows a stored choice that names
// no segment. The user picks a segment with a click, or with the arrow keys
// while it has focus, and `activated(index)` reports it; setSelected from a
// refresh reports nothing. Disabled, it takes no input and draws faded.
// Main thread only.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(QStringList titles, QWidget* parent = nullptr);

    int count() const { return static_cast<int>(titles_.size()); }
    QString title(int index) const { return titles_.value(index); }

    // The selected segment, -1 for none.
    int selected() const { return selected_; }
    void setSelected(int index);

    // Where segment `index` lies, for painting and hit tests.
    QRectF segmentRect(int index) const;
    int segmentAt(const QPointF& point) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The user chose segment `index` (also when it was selected already).
    void activated(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QRectF trackRect() const;
    void choose(int index);

    QStringList titles_;
    int selected_ = -1;
    int pressed_ = -1; // the segment under a press, until its release
    bool keyboardFocus_ = false; // focus came from the keyboard: the ring shows
};

} // namespace kn
