#include "session/views/ClockPicker.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QAbstractListModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFontMetrics>
#include <QListView>
#include <QPainter>
#include <QPen>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWheelEvent>
#include <QtMath>

#include "ui/style/Palette.h"

namespace kn {

namespace {

// Finding the widest text takes the window's thread for about this long at
// a time, in ms.
constexpr int kSliceMs = 6;
// Widths kept beyond those of the items shown, for texts that come back
// (a name typed and taken back).
constexpr size_t kKeptTexts = 256;

// The application's style, except that the items open as a list under the
// button, not as a menu laid over it: to size such a menu the button
// measures every item's text each time it opens, which with a hundred
// thousand files holds the window for a third of a second and more. A list
// takes the button's width (as wide as the widest text, which is known) and
// the height of the rows in sight.
class ListPopupStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Draws a divider as a line across its row (a row as tall as the others, so
// that the list lays its rows out without measuring them); the items as
// the list draws them.
class DividerDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Room above and below each text, as a menu gives its items.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        constexpr int kPadY = 3;
        return QStyledItemDelegate::sizeHint(option, index) + QSize(0, 2 * kPadY);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (index.data(Qt::AccessibleDescriptionRole).toString() != QLatin1String("separator")) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        constexpr int kInset = 4;
        const int y = option.rect.center().y();
        painter->save();
        painter->setPen(QPen(Palette::textTertiary(), 1));
        painter->drawLine(option.rect.left() + kInset, y, option.rect.right() - kInset, y);
        painter->restore();
    }
};

} // namespace

// The items as a list: each choice its text, each divider a separator line
// as the menu draws one, which cannot be chosen.
class ClockPicker::Items : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    const std::vector<ClockItem>& items() const { return items_; }

    void setItems(std::vector<ClockItem> items)
    {
        const bool sameChoices = items.size() == items_.size()
            && std::equal(items.begin(), items.end(), items_.begin(),
                          [](const ClockItem& a, const ClockItem& b) { return a.tag == b.tag; });
        if (!sameChoices) {
            beginResetModel();
            items_ = std::move(items);
            endResetModel();
            return;
        }
        // Only names changed (one being typed): those rows alone.
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].text == items_[i].text)
                continue;
            items_[i].text = items[i].text;
            const QModelIndex at = index(static_cast<int>(i));
            emit dataChanged(at, at, {Qt::DisplayRole, Qt::EditRole});
        }
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(items_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || static_cast<size_t>(index.row()) >= items_.size())
            return {};
        const ClockItem& item = items_[static_cast<size_t>(index.row())];
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return item.text;
        case Qt::AccessibleDescriptionRole:
            // What the menu's own separators carry, and how it draws them.
            return item.isDivider() ? QVariant(QStringLiteral("separator")) : QVariant();
        default:
            return {};
        }
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid() || static_cast<size_t>(index.row()) >= items_.size())
            return Qt::NoItemFlags;
        return items_[static_cast<size_t>(index.row())].isDivider() ? Qt::NoItemFlags
                                                                    : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }

private:
    std::vector<ClockItem> items_;
};

ClockPicker::ClockPicker(QWidget* parent) : QComboBox(parent), model_(new Items(this))
{
    auto* style = new ListPopupStyle(QStyleFactory::create(QApplication::style()->name()));
    style->setParent(this);
    setStyle(style);
    // Rows of one height are laid out without measuring each text; a divider
    // takes a row's height too.
    if (auto* list = qobject_cast<QListView*>(view()))
        list->setUniformItemSizes(true);
    setItemDelegate(new DividerDelegate(this));
    setModel(model_);
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

const std::vector<ClockItem>& ClockPicker::items() const
{
    return model_->items();
}

void ClockPicker::setItems(std::vector<ClockItem> items)
{
    if (items == model_->items())
        return;
    model_->setItems(std::move(items));
    startScan();
}

void ClockPicker::startScan()
{
    // Texts of items long gone are let go once they outnumber those shown.
    if (widths_.size() > 2 * model_->items().size() + kKeptTexts)
        widths_.clear();
    scanAt_ = 0;
    scanWidest_ = 0;
    scanning_ = true;
    scanSlice();
}

void ClockPicker::scanSlice()
{
    if (!scanning_)
        return;
    const std::vector<ClockItem>& items = model_->items();
    const QFontMetrics metrics = fontMetrics();
    QElapsedTimer spent;
    spent.start();
    for (; scanAt_ < items.size(); ++scanAt_) {
        // The clock is read only now and then: it costs more than a lookup.
        if (scanAt_ % 256 == 255 && spent.elapsed() >= kSliceMs)
            break;
        const ClockItem& item = items[scanAt_];
        if (item.isDivider())
            continue;
        auto [at, added] = widths_.try_emplace(item.text, 0);
        if (added)
            at->second = metrics.boundingRect(item.text).width();
        scanWidest_ = std::max(scanWidest_, at->second);
    }
    if (scanAt_ < items.size()) {
        if (!sliceQueued_) {
            sliceQueued_ = true;
            QTimer::singleShot(0, this, [this] {
                sliceQueued_ = false;
                scanSlice();
            });
        }
        return;
    }
    scanning_ = false;
    if (scanWidest_ != widest_) {
        widest_ = scanWidest_;
        updateGeometry();
    }
}

// As the menu sizes itself to its contents, from the widths kept: the widest
// text (7 "x" while it is empty), a line of the font, and the style's frame
// and arrow around them.
QSize ClockPicker::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    QSize contents(count() == 0 ? 7 * metrics.horizontalAdvance(QLatin1Char('x')) : widest_,
                   std::max(qCeil(QFontMetricsF(metrics).height()), 14) + 2);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_ComboBox, &option, contents, this);
}

QSize ClockPicker::minimumSizeHint() const
{
    return sizeHint();
}

void ClockPicker::showPopup()
{
    QComboBox::showPopup();
    // The list opens as wide as the button, which holds the widest text
    // beside its arrow; a list long enough for a scroll bar may want more.
    QAbstractItemView* list = view();
    QWidget* popup = list->window();
    const int itemMargins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
    // The widths are kept in whole pixels, rounded; the list lays a text out
    // at its exact width, which may take the next pixel up.
    constexpr int kRounding = 1;
    const int needed = widest_ + kRounding + itemMargins + (popup->width() - list->viewport()->width());
    if (popup != this && popup->width() < needed)
        popup->resize(needed, popup->height());
}

void ClockPicker::wheelEvent(QWheelEvent* event)
{
    // Qt's menu button would step through its items under the wheel, so
    // scrolling the window past it could change the timeline's clock.
    event->ignore();
}

void ClockPicker::changeEvent(QEvent* event)
{
    QComboBox::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        widths_.clear();
        startScan();
    }
}

} // namespace kn
