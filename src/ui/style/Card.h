#pragma once

#include <QWidget>

class QLayout;
class QVBoxLayout;

namespace kn {

// The card container of every view: its content padded by `padding` on all
// edges, on a rounded rectangle (radius 16) filled with bgCard and bordered by
// a 1-px hairline lying inside its edge. Main thread only, like every widget.
class Card : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kRadius = 16;

    explicit Card(int padding, QWidget* parent = nullptr);

    int padding() const { return padding_; }
    void setPadding(int padding);

    // The content: a widget (the card becomes its parent) or a layout, in place
    // of any content set before.
    void setContent(QWidget* content);
    void setContent(QLayout* content);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void clearContent();

    int padding_ = 0;
    QVBoxLayout* frame_ = nullptr;
};

} // namespace kn
