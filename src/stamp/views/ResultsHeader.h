#pragma once

#include <QHeaderView>

namespace kn {

// The results table's column header, drawn in the window's own look: the
// titles in the secondary text colour on the surface behind the table, a
// chevron beside the sorted column's title, hairlines between the columns and
// under the header. Main thread only.
class ResultsHeader : public QHeaderView {
    Q_OBJECT
public:
    static constexpr int kHeight = 34;
    static constexpr int kPadX = 5; // as the cells below
    // The sort chevron and the gaps around it, beside a sorted column's title.
    static constexpr int kChevron = 10;
    static constexpr int kChevronRoom = kChevron + 8;

    explicit ResultsHeader(QWidget* parent = nullptr);

    static QFont titleFont();

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace kn
