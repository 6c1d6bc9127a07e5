#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace kn {

// One line of text that is cut in the middle when it does not fit, so both
// ends of a long file or folder name stay readable ("A001_C0…_0001.mov").
// It asks the layout for its whole text's width but makes do with little.
// Main thread only.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    ElidedLabel(const QFont& font, const QColor& color, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    // Sets the text; the same text again lays nothing out.
    void setText(const QString& text);
    const QColor& color() const { return color_; }
    void setColor(const QColor& color);

    // The text as drawn at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor color_;
};

} // namespace kn
