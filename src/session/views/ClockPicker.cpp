#include "session/views/ClockPicker.h"

#include <algorithm>

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QEvent>
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <QWheelEvent>
#include <QtMath>

namespace kn {

namespace {

// Measuring the widths of new texts takes the window's thread for at most
// this long at a time.
constexpr int kSliceMs = 8;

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
    setModel(model_);
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    measure();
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
    measure();
}

void ClockPicker::measure()
{
    const int before = widest_;
    std::unordered_map<QString, int> widths;
    widths.reserve(model_->items().size());
    unmeasured_.clear();
    widest_ = 0;
    for (const ClockItem& item : model_->items()) {
        if (item.isDivider())
            continue;
        if (const auto known = widths_.find(item.text); known != widths_.end()) {
            widths.emplace(item.text, known->second);
            widest_ = std::max(widest_, known->second);
        } else if (widths.emplace(item.text, -1).second) {
            unmeasured_ << item.text;
        }
    }
    widths_ = std::move(widths);
    measureSlice();
    if (widest_ != before)
        updateGeometry();
}

void ClockPicker::measureSlice()
{
    const int before = widest_;
    const QFontMetrics metrics = fontMetrics();
    QElapsedTimer spent;
    spent.start();
    while (!unmeasured_.isEmpty() && spent.elapsed() < kSliceMs) {
        const QString text = unmeasured_.takeLast();
        const int width = metrics.boundingRect(text).width();
        widths_[text] = width;
        widest_ = std::max(widest_, width);
    }
    if (!unmeasured_.isEmpty() && !sliceQueued_) {
        sliceQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            sliceQueued_ = false;
            measureSlice();
        });
    }
    if (widest_ != before)
        updateGeometry();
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
        measure();
    }
}

} // namespace kn
