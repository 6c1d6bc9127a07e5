#pragma once

#include <QStyledItemDelegate>

namespace kn {

class ResultsModel;
struct ClipResult;

// Paints the results table's cells: the check box, the status cell (a dot in
// the status colour, or a small progress ring while analysing), the
// confidence cell (bar, threshold mark and percentage) and the one- and
// two-line text cells, each from ResultsModel's roles; clicking a check box
// sets its check state, which the model turns into a selection change. A text
// too long for its cell ends in "…" and shows whole on hover. Holds no state
// of its rows. Main thread only.
class ResultsDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kPadX = 5;
    // The status cell's dot or progress ring and the gap after it.
    static constexpr int kStatusIndicator = 14 + 7;

    explicit ResultsDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where a cell's check box is drawn and takes clicks.
    static QRect checkBoxRect(const QRect& cell);
    // What hovering over a cell shows: its own help text, else its whole text
    // (both lines) when a line of it is cut to fit; empty for neither.
    static QString hoverText(const QRect& cell, const QModelIndex& index);

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    void paintCheckBox(QPainter& painter, const QRect& cell, const QModelIndex& index) const;
    void paintStatus(QPainter& painter, const QRect& cell, const QModelIndex& index, const ClipResult& clip) const;
    void paintConfidence(QPainter& painter, const QRect& cell, const QModelIndex& index, const ClipResult& clip,
                         double threshold) const;
    void paintText(QPainter& painter, const QRect& cell, const QModelIndex& index) const;
};

} // namespace kn
