/*
 * Paints the cells of the results table and handles their tooltips, clicks and keys. For painting,
 * an index is followed back through any proxies to the ResultsModel and its clip, and the column
 * then picks the painter. Texts, fonts and most colours come from the index's roles; the status
 * and confidence painters also read the clip. hoverText works out the text widths again from the
 * same padding and indicator constants, so a change to the painters' layout has to be made there
 * too. Ticking a box goes through the model's setData, and the painters read the new state back
 * from the index.
 */
#include "stamp/views/ResultsDelegate.h"

#include <algorithm>
#include <cmath>

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QHelpEvent>
#include <QTextLayout>
#include <QToolTip>

#include "stamp/views/ResultCells.h"
#include "stamp/views/ResultsModel.h"
#include "ui/style/KeyboardFocus.h"
#include "ui/style/Palette.h"
#include "ui/style/RoundedShape.h"
#include "ui/style/StatusColors.h"

namespace kn {

namespace {

constexpr int kLineGap = 1;     // between the two lines of a cell
constexpr int kCheckSide = 14;
constexpr int kDot = 9;
constexpr int kSpinner = 14;
constexpr int kStatusGap = 7;
// paintStatus places its text with the two constants, while hoverText subtracts kStatusIndicator;
// the build stops if they drift apart.
static_assert(kSpinner + kStatusGap == ResultsDelegate::kStatusIndicator);
constexpr int kBarHeight = 6;
// Fixed, so the bars of all rows have the same length whether the percentage has one digit or
// three.
constexpr int kPercentWidth = 36;

// The row's clip and the table model behind a (possibly sorted) index.
struct Source {
    const ResultsModel* model = nullptr;
    int row = -1;
};

// Proxies can be stacked, so the loop maps down one level at a time until the model is no proxy.
// An invalid index has no model, which ends the loop at once and gives a null model and row -1;
// callers must test the model before using the row.
Source sourceOf(const QModelIndex& index)
{
    QModelIndex source = index;
    while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(source.model()))
        source = proxy->mapToSource(source);
    return {qobject_cast<const ResultsModel*>(source.model()), source.row()};
}

// Up to `maxLines` lines of `text` in `box` from its top, the last one elided.
void drawLines(QPainter& painter, const QRect& box, const QString& text, const QFont& font, int maxLines)
{
    const QFontMetrics metrics(font);
    painter.setFont(font);
    // A single line needs no layout: the text is elided to the box and drawn directly.
    if (maxLines <= 1) {
        painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         metrics.elidedText(text, Qt::ElideRight, box.width()));
        return;
    }
    // The layout serves only to find where the lines break; the drawing is done with drawText, so
    // that the last line can be elided.
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int y = box.top();
    for (int n = 0; n < maxLines; ++n) {
        QTextLine line = layout.createLine();
        // The text ran out before the limit, so fewer lines are drawn and none is elided.
        if (!line.isValid())
            break;
        line.setLineWidth(box.width());
        const bool last = n == maxLines - 1;
        // The last permitted line takes all the remaining text, not just the part that fits. Only
        // then does elidedText see the overflow and add the ellipsis; a remainder that fits is
        // drawn whole. Earlier lines take their own part, trimmed of the space at the break.
        const QString part = last ? text.mid(line.textStart()) : text.mid(line.textStart(), line.textLength());
        painter.drawText(QRect(box.left(), y, box.width(), metrics.height()),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         last ? metrics.elidedText(part, Qt::ElideRight, box.width()) : part.trimmed());
        y += metrics.lineSpacing();
    }
    layout.endLayout();
}

int linesHeight(const QFont& font, int lines)
{
    const QFontMetrics metrics(font);
    // Line spacing is height plus leading, and the leading below the last line is dropped so that
    // it doesn't push centred text upwards. With a height of 14 and a leading of 2, two lines take
    // 2 × 16 - 2 = 30.
    return lines * metrics.lineSpacing() - metrics.leading();
}

} // namespace

ResultsDelegate::ResultsDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QRect ResultsDelegate::checkBoxRect(const QRect& cell)
{
    // QRect::center() rounds down for an even width, and the + 1 makes up for it. In a cell 36 px
    // wide from x = 0 the centre is 17, so the box starts at 11 and leaves 11 px on either side.
    return {cell.center().x() - kCheckSide / 2 + 1, cell.center().y() - kCheckSide / 2 + 1, kCheckSide, kCheckSide};
}

QSize ResultsDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Only the width follows the content. resultsTableMinimumHeight counts on the same 36 px, so
    // the two must change together.
    return {QStyledItemDelegate::sizeHint(option, index).width(), 36};
}

void ResultsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Source source = sourceOf(index);
    // An index that doesn't lead to a ResultsModel gets the standard painting. This return comes
    // before save(), so save and restore stay paired.
    if (!source.model) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect cell = option.rect;
    // A hairline under every row.
    painter->fillRect(QRect(cell.left(), cell.bottom(), cell.width(), 1), Palette::hairline());

    // The clip needs the source row; under a sorting proxy the index's own row could name another
    // clip.
    const ClipResult& clip = source.model->clip(source.row);
    // The row the keyboard is on (the table takes the focus only from the
    // keyboard): a faint band, and a ring round its box, where Space acts.
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // Here both rows are the view's own, so the comparison holds however the table is sorted. The
    // whole row counts, not only the current cell, so each of its cells paints its part of the
    // band.
    const bool keyboardRow = view && view->hasFocus() && view->currentIndex().row() == index.row();
    if (keyboardRow)
        painter->fillRect(cell, Palette::white(0.05));
    switch (static_cast<ResultsModel::Column>(index.column())) {
    case ResultsModel::checkColumn:
        paintCheckBox(*painter, cell, index);
        if (keyboardRow)
            paintFocusRing(*painter, QRectF(checkBoxRect(cell)).adjusted(-3, -3, 3, 3), 5);
        break;
    case ResultsModel::statusColumn:
        paintStatus(*painter, cell, index, clip);
        break;
    case ResultsModel::confidenceColumn:
        // Without a bar the cell falls back to its plain text, painted like the text columns.
        if (showsConfidenceBar(clip))
            paintConfidence(*painter, cell, index, clip, source.model->threshold());
        else
            paintText(*painter, cell, index);
        break;
    case ResultsModel::fileColumn:
    case ResultsModel::fpsColumn:
    case ResultsModel::lengthColumn:
    case ResultsModel::startTCColumn:
    case ResultsModel::masterColumn:
    case ResultsModel::driftColumn:
    case ResultsModel::notesColumn:
        paintText(*painter, cell, index);
        break;
    }
    painter->restore();
}

void ResultsDelegate::paintCheckBox(QPainter& painter, const QRect& cell, const QModelIndex& index) const
{
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    const bool enabled = index.data(ResultsModel::CheckableRole).toBool();
    const QRectF box = checkBoxRect(cell);
    if (!checked) {
        // An empty box that can be ticked stands out with a clear edge on the
        // raised surface; one that cannot is only a faint outline, so the two
        // are told apart at a glance.
        if (enabled) {
            fillRounded(painter, box, 3.5, Palette::bgRaised());
            strokeInside(painter, box, 3.5, Palette::textSecondary(), 1.5);
        } else {
            strokeInside(painter, box, 3.5, Palette::white(0.14), 1);
        }
        return;
    }
    // A ticked box keeps its colour while a run locks it, dimmed.
    painter.setOpacity(enabled ? 1.0 : 0.35);
    fillRounded(painter, box, 3.5, Palette::amber());
    QPainterPath tick;
    // The tick's points are offsets that suit a 14 px box. For a box at 0, 0 they are (3.2, 7.2),
    // (5.9, 10.4) and (11, 3.6), so a change of kCheckSide needs new offsets.
    tick.moveTo(box.left() + 3.2, box.center().y() + 0.2);
    tick.lineTo(box.left() + 5.9, box.bottom() - 3.6);
    tick.lineTo(box.right() - 3, box.top() + 3.6);
    painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.85f), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(tick);
    // Back to full strength here, since paint may still draw the focus ring in this cell before it
    // restores the painter.
    painter.setOpacity(1.0);
}

void ResultsDelegate::paintStatus(QPainter& painter, const QRect& cell, const QModelIndex& index,
                                  const ClipResult& clip) const
{
    const QColor& color = statusColor(clip.status);
    const int centreY = cell.center().y();
    const int x = cell.left() + kPadX;
    if (clip.status == ClipResult::Status::analyzing) {
        // The 2.5 px pen is centred on its path, so an inset of half its width keeps the stroke
        // inside the 14 px square.
        const QRectF ring = QRectF(x, centreY - kSpinner / 2.0, kSpinner, kSpinner).adjusted(1.25, 1.25, -1.25, -1.25);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Palette::withOpacity(Palette::amber(), 0.25), 2.5));
        painter.drawEllipse(ring);
        // Flat caps let the arc end exactly at its fraction. It starts at the top, and the
        // negative span runs it clockwise: a progress of 0.25 spans -1440 sixteenths, ending at
        // three o'clock.
        painter.setPen(QPen(Palette::amber(), 2.5, Qt::SolidLine, Qt::FlatCap));
        // Qt's angles are sixteenths of a degree, counter-clockwise from three o'clock.
        painter.drawArc(ring, 90 * 16, -int(std::lround(spinnerFraction(clip) * 360 * 16)));
    } else {
        // The dot is centred in the spinner's width, 2.5 px in from the left, so the label doesn't
        // move when a clip starts or ends its analysis.
        const QRectF dot(x + (kSpinner - kDot) / 2.0, centreY - kDot / 2.0, kDot, kDot);
        painter.setPen(Qt::NoPen);
        if (const int glow = statusGlowRadius(clip); glow > 0) {
            // A soft halo in the status colour: rings of falling strength out to the radius.
            for (int r = glow; r >= 1; --r) {
                // The discs overlap, so the strength builds up towards the dot. With a glow of 4
                // the outermost has an opacity of 0.18 × 1/4 = 0.045 and the innermost 0.18.
                painter.setBrush(Palette::withOpacity(color, 0.6 * 0.3 * (glow + 1 - r) / glow));
                painter.drawEllipse(dot.adjusted(-r, -r, r, r));
            }
        }
        // Painted after the halo, which would otherwise tint the dot.
        painter.setBrush(color);
        painter.drawEllipse(dot);
    }
    const int textLeft = x + kSpinner + kStatusGap;
    // In a column too narrow for any text the width stops at 0 instead of going negative.
    const QRect text(textLeft, cell.top(), std::max(0, cell.right() - kPadX - textLeft), cell.height());
    const QFont font = index.data(Qt::FontRole).value<QFont>();
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideRight, text.width()));
}

void ResultsDelegate::paintConfidence(QPainter& painter, const QRect& cell, const QModelIndex& index,
                                      const ClipResult& clip, double threshold) const
{
    const QColor color = index.data(Qt::ForegroundRole).value<QColor>();
    const QRect inner = cell.adjusted(kPadX, 0, -kPadX, 0);
    // An inner width of 120 leaves 120 - 7 - 36 = 77 px for the bar. In a narrow column the bar
    // shrinks away first and the percentage keeps its room.
    const int barWidth = std::max(0, inner.width() - kStatusGap - kPercentWidth);
    const QRectF track(inner.left(), cell.center().y() - kBarHeight / 2.0 + 1, barWidth, kBarHeight);
    if (barWidth > 0) {
        fillRounded(painter, track, capsuleRadius(track), Palette::hairline());
        QRectF fill = track;
        // In a bar of 77 px a confidence of 0.5 fills 38.5 px and 0 still fills 3 px. The cap
        // keeps that least fill inside a bar narrower than 3 px.
        fill.setWidth(std::min<double>(barWidth, confidenceFillWidth(barWidth, clip.confidence)));
        fillRounded(painter, fill, capsuleRadius(fill), color);
        // The threshold gets the same treatment as the fractions in ResultCells: a NaN puts the
        // mark at the left end.
        const double mark = std::isfinite(threshold) ? std::clamp(threshold, 0.0, 1.0) : 0.0;
        // Drawn after the fill, so the threshold mark stays visible on a bar that reaches past it.
        painter.fillRect(QRectF(track.left() + barWidth * mark, track.top(), 1, kBarHeight), Palette::white(0.5));
    }
    // QRect::right() is the last pixel inside, hence the + 1: the percentage ends flush with the
    // padded cell.
    const QRect percent(inner.right() + 1 - kPercentWidth, cell.top(), kPercentWidth, cell.height());
    painter.setFont(index.data(Qt::FontRole).value<QFont>());
    painter.setPen(color);
    painter.drawText(percent, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, index.data().toString());
}

void ResultsDelegate::paintText(QPainter& painter, const QRect& cell, const QModelIndex& index) const
{
    const QRect inner = cell.adjusted(kPadX, 0, -kPadX, 0);
    const QString first = index.data().toString();
    const QFont firstFont = index.data(Qt::FontRole).value<QFont>();
    const QVariant second = index.data(ResultsModel::SecondLineRole);
    const int maxLines = index.column() == ResultsModel::notesColumn ? 2 : 1;

    int firstHeight = linesHeight(firstFont, 1);
    // This pass only counts lines. Its wrap mode and width must stay those of drawLines, or the
    // text would be centred for a different number of lines than is drawn.
    if (maxLines > 1) {
        // As many lines as the text takes, up to the limit, centred in the row.
        QTextLayout layout(first, firstFont);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int lines = 0;
        while (lines < maxLines) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(inner.width());
            ++lines;
        }
        layout.endLayout();
        // With a count of 0, linesHeight would return minus the leading, so at least one line is
        // assumed.
        firstHeight = linesHeight(firstFont, std::max(1, lines));
    }
    int height = firstHeight;
    QFont secondFont;
    // An invalid variant means that the cell has no second line; the first is then centred on its
    // own.
    if (second.isValid()) {
        secondFont = index.data(ResultsModel::SecondLineFontRole).value<QFont>();
        height += kLineGap + linesHeight(secondFont, 1);
    }
    // Centres both lines as one block: heights of 16 and 13 with the gap make 30, so in a 36 px
    // row the first line starts 3 px down and the second 20 px down.
    int y = cell.top() + (cell.height() - height) / 2;
    // drawLines sets the font but not the pen, so the colour has to be set before each call.
    painter.setPen(index.data(Qt::ForegroundRole).value<QColor>());
    drawLines(painter, QRect(inner.left(), y, inner.width(), firstHeight), first, firstFont, maxLines);
    if (second.isValid()) {
        y += firstHeight + kLineGap;
        painter.setPen(index.data(ResultsModel::SecondLineColorRole).value<QColor>());
        drawLines(painter, QRect(inner.left(), y, inner.width(), linesHeight(secondFont, 1)), second.toString(),
                  secondFont, 1);
    }
}

// Returns the model's own tooltip if it has one, else the cell's full text when a line is too wide
// for its cell. An empty result means no tooltip.
QString ResultsDelegate::hoverText(const QRect& cell, const QModelIndex& index)
{
    const QString help = index.data(Qt::ToolTipRole).toString();
    if (!help.isEmpty())
        return help;
    const auto column = static_cast<ResultsModel::Column>(index.column());
    // A box has no text to cut, and the percentage beside the bar is drawn without eliding.
    if (column == ResultsModel::checkColumn || column == ResultsModel::confidenceColumn)
        return {};
    // The widths the painters give each line.
    int width = cell.width() - 2 * kPadX;
    if (column == ResultsModel::statusColumn)
        width -= kStatusIndicator;
    const QString first = index.data().toString();
    const QVariant second = index.data(ResultsModel::SecondLineRole);
    // Each line is measured in its own font, since the two can differ; one line that is too wide
    // is enough to show both.
    bool cut = QFontMetrics(index.data(Qt::FontRole).value<QFont>()).horizontalAdvance(first) > width;
    if (second.isValid())
        cut = cut
            || QFontMetrics(index.data(ResultsModel::SecondLineFontRole).value<QFont>())
                       .horizontalAdvance(second.toString())
                > width;
    if (!cut)
        return {};
    return second.isValid() ? first + QLatin1Char('\n') + second.toString() : first;
}

bool ResultsDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                const QModelIndex& index)
{
    if (!event || !view || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString text = hoverText(option.rect, index);
    // A tooltip left from a neighbouring cell is hidden here. Returning true keeps the view from
    // treating the request as unhandled.
    if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    // A tooltip that already shows this text is left alone instead of being shown again. The
    // rectangle is in the viewport's coordinates, and Qt hides the tooltip once the pointer leaves
    // it.
    if (QToolTip::text() != text || !QToolTip::isVisible())
        QToolTip::showText(event->globalPos(), text, view->viewport(), option.rect);
    return true;
}

bool ResultsDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                  const QModelIndex& index)
{
    // Space ticks the current row's box from whichever of its cells the keyboard is on.
    if (event->type() == QEvent::KeyPress && index.column() != ResultsModel::checkColumn) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The second call gets an index in the check column, so it cannot recurse further. The
        // option still describes the original cell, which does no harm because the key branch
        // never reads its rectangle.
        if (key == Qt::Key_Space || key == Qt::Key_Select)
            return editorEvent(event, model, option, index.sibling(index.row(), ResultsModel::checkColumn));
    }
    if (index.column() != ResultsModel::checkColumn)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    // A box that can't be ticked refuses mouse and keys alike, before any state is read.
    if (!index.data(ResultsModel::CheckableRole).toBool())
        return false;
    // Reads the state when called, so each toggle starts from the model's current value. The
    // result of setData is passed on: a change that the model refuses is reported as not handled.
    const auto toggle = [&] {
        const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        return model->setData(index, static_cast<int>(checked ? Qt::Unchecked : Qt::Checked), Qt::CheckStateRole);
    };
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // Taken, so a quick second click is a second toggle and not a double-click.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The press only claims the event; the state changes on release.
        return mouse->button() == Qt::LeftButton && option.rect.contains(mouse->position().toPoint());
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The whole cell is the target, not just the 14 px box. Letting go of the button outside
        // the cell leaves the state as it was.
        if (mouse->button() != Qt::LeftButton || !option.rect.contains(mouse->position().toPoint()))
            return false;
        return toggle();
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Other keys are reported as not handled, which leaves them to the view.
        if (key != Qt::Key_Space && key != Qt::Key_Select)
            return false;
        return toggle();
    }
    default:
        return false;
    }
}

} // namespace kn
