#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

namespace kn {

// A plain surface for other widgets: a rounded rectangle filled with one
// colour and, when asked, a line (solid or dashed) lying inside its edge. The
// rows of the session cards and the empty-state boxes are drawn with it.
// Main thread only.
class RoundedPanel : public QWidget {
    Q_OBJECT
public:
    RoundedPanel(const QColor& fill, qreal radius, QWidget* parent = nullptr);

    const QColor& fill() const { return fill_; }
    void setFill(const QColor& fill);
    // `dashes` alternate drawn and blank lengths in pixels; empty is solid.
    void setStroke(const QColor& color, qreal width, const QList<qreal>& dashes = {});
    const QColor& strokeColor() const { return strokeColor_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    qreal radius_;
    QColor strokeColor_ = Qt::transparent;
    qreal strokeWidth_ = 0;
    QList<qreal> dashes_;
};

} // namespace kn
