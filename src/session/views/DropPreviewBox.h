#pragma once

#include <vector>

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace kn {

class RoundedPanel;

// What a hovering drag would add to one setup column, laid over that column:
// the column tinted with its accent inside a dashed accent line, and at its
// bottom the lines on a dark plate. It follows the geometry of the widget it
// covers (`column`, its parent) and takes no mouse events, so the drag and
// any click reach the window underneath. Hidden while it has no lines.
// Main thread only.
class DropPreviewBox : public QWidget {
    Q_OBJECT
public:
    DropPreviewBox(const QColor& accent, QWidget* column);

    const QColor& accent() const { return accent_; }
    const std::vector<QString>& lines() const { return lines_; }
    // The texts shown, top to bottom; the line labels are made anew only when
    // their number changes.
    void setLines(const std::vector<QString>& lines);
    // The line labels, for tests.
    std::vector<QLabel*> lineLabels() const { return labels_; }
    // The dark plate under the lines.
    RoundedPanel& plate() { return *plate_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QColor accent_;
    std::vector<QString> lines_;
    std::vector<QLabel*> labels_;
    RoundedPanel* plate_;
    QVBoxLayout* plateStack_;
};

} // namespace kn
