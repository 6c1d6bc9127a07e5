#pragma once

#include <QColor>
#include <QWidget>

class QLabel;
class QVariantAnimation;

namespace kn {

class AppModel;
class BigButton;
class ClampedLabel;
class SymbolView;

// The large card through which the stamp workflow gets its files: one for the
// master audio, one for the camera clips. Files and folders dragged onto it go
// to AppModel::add (once per drop, with the zone's kind); "Choose…" (while the
// zone is empty) and "Add" show the model's open panel; "Clear" empties the
// zone's list. Empty, it invites with its symbol, title and subtitle; filled,
// it shows the count and a detail line the window gives it. While the model
// is busy a drag still lights the zone, but the drop is refused and the zone
// says why. Main thread only.
class DropZone : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QString title;
        QString subtitle;
        QString icon;  // symbol name
        QColor accent;
        bool masters = false; // feeds the master audio (else the camera clips)
    };

    DropZone(AppModel& model, Look look, QWidget* parent = nullptr);

    // What the window gives the zone from the model: 0 selects the empty look.
    void setCount(size_t count, const QString& countLabel, const QString& detail);
    size_t count() const { return count_; }
    bool isTargeted() const { return targeted_; }

    // The border as drawn now: dashed while empty, 2.5 px in the accent while a
    // drag hovers, else 1.5 px (accent at 0.45 when filled, tertiary when empty).
    QColor borderColor() const;
    qreal borderWidth() const;
    bool hasDashedBorder() const { return count_ == 0; }
    // The top colour of the background: the accent at 0.16 while a drag hovers.
    QColor topColor() const;

    // The note shown while a drop cannot be taken.
    static QString busyText();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setTargeted(bool targeted);
    void showBusyNote(bool shown);
    void followBusyState();
    void clear();
    QWidget* currentPage() const;

    AppModel& model_;
    Look look_;
    size_t count_ = 0;
    bool targeted_ = false;
    qreal highlight_ = 0; // 0 resting, 1 while a drag hovers
    QVariantAnimation* highlightAnimation_;
    QWidget* emptyPage_;
    QWidget* filledPage_;
    SymbolView* emptyIcon_;
    BigButton* choose_;
    QLabel* countLabel_;
    QLabel* countNumber_;
    ClampedLabel* detail_;
    QWidget* buttons_;
    BigButton* add_;
    BigButton* clear_;
    class BusyVeil;
    BusyVeil* busyVeil_;
    QLabel* busyNote_;
};

} // namespace kn
