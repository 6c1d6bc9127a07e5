/*
 * Paints each header section by hand: the base class's paintEvent calls paintSection for the
 * sections in view, and the line along the bottom is drawn over them afterwards. A title is cut to
 * what the padding leaves and, in the sorted section, to what the chevron leaves too. Titles come
 * from the attached model, the sort section and order from the base class's indicator, so the
 * class keeps no state of its own.
 */
#include "stamp/views/ResultsHeader.h"

#include <QPainter>

#include "ui/style/Fonts.h"
#include "ui/style/Palette.h"
#include "ui/style/Symbols.h"

namespace kn {

// ResultsTable measures titles with this same font to set column widths, so the two must stay one.
QFont ResultsHeader::titleFont()
{
    return Fonts::system(11.5, Fonts::Weight::semibold);
}

ResultsHeader::ResultsHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setFont(titleFont());
    setFixedHeight(kHeight);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setHighlightSections(false);
    setSectionsClickable(true);
    setSortIndicatorShown(true);
}

void ResultsHeader::paintEvent(QPaintEvent* event)
{
    QHeaderView::paintEvent(event);
    QPainter painter(viewport());
    painter.fillRect(QRect(0, height() - 1, viewport()->width(), 1), Palette::hairline());
}

void ResultsHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    painter->save();
    // A short divider at the right of every column but the last.
    if (visualIndex(logicalIndex) < count() - 1)
        painter->fillRect(QRect(rect.right(), rect.top() + 9, 1, rect.height() - 18), Palette::hairline());
    const QString title = model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    QRect text = rect.adjusted(kPadX, 0, -kPadX, 0);
    const bool sorted = isSortIndicatorShown() && sortIndicatorSection() == logicalIndex;
    if (sorted)
        text.setRight(text.right() - kChevron - 4);
    painter->setFont(font());
    painter->setPen(sorted ? Palette::textPrimary() : Palette::textSecondary());
    const QFontMetrics metrics(font());
    // A narrow sorted section can leave less than nothing: 22 px less 10 of padding and 14 for the
    // chevron gives -2, taken as 0.
    const QString shown = metrics.elidedText(title, Qt::ElideRight, std::max(0, text.width()));
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    if (sorted && !title.isEmpty()) {
        // Measured from the cut title, so the chevron follows the visible text and still ends
        // inside the padding.
        const int x = text.left() + metrics.horizontalAdvance(shown) + 4;
        const QRectF box(x, rect.center().y() - kChevron / 2.0 + 1, kChevron, kChevron);
        Symbols::paint(*painter, box,
                       sortIndicatorOrder() == Qt::AscendingOrder ? QStringLiteral("chevron.up")
                                                                  : QStringLiteral("chevron.down"),
                       Palette::textSecondary(), Fonts::Weight::semibold);
    }
    painter->restore();
}

} // namespace kn
