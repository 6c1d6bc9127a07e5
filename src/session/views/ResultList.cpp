#include "session/views/ResultList.h"

#include <algorithm>

#include <QEvent>

namespace kn {

namespace {

// Lines made beyond what can be seen, above and below, in px. Lines that
// scroll into sight are made before the view is drawn; a larger margin would
// only make more at once.
constexpr int kMargin = 200;
// The widths whose tops are kept: the list's own, and the few others the
// layouts ask about.
constexpr size_t kWidthsKept = 4;
// The widest a card is ever asked about: its least height is its height there.
constexpr int kWide = 100000;

} // namespace

ResultList::ResultList(size_t count, int spacing, Make make, Height height, int widest, int least,
                       QWidget* parent)
    : QWidget(parent), count_(count), spacing_(spacing), make_(std::move(make)), height_(std::move(height)),
      widest_(widest), least_(least), sight_(*this, [this] { place(); })
{
    setObjectName(QStringLiteral("ResultView.lines"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

const ResultList::Tops& ResultList::topsAt(int width) const
{
    width = std::max(width, 0);
    if (const auto at = tops_.find(width); at != tops_.end())
        return at->second;
    if (tops_.size() >= kWidthsKept) {
        // The list's own width is asked for most: it stays.
        for (auto at = tops_.begin(); at != tops_.end(); ++at)
            if (at->first != this->width()) {
                tops_.erase(at);
                break;
            }
    }
    Tops tops;
    tops.top.reserve(count_ + 1);
    int y = 0;
    for (size_t i = 0; i < count_; ++i) {
        tops.top.push_back(y);
        y += height_(i, width) + spacing_;
    }
    tops.top.push_back(count_ == 0 ? 0 : y - spacing_);
    return tops_.emplace(width, std::move(tops)).first->second;
}

int ResultList::heightForWidth(int width) const
{
    return topsAt(width).top.back();
}

QSize ResultList::sizeHint() const
{
    return {widest_, heightForWidth(widest_)};
}

QSize ResultList::minimumSizeHint() const
{
    // The layouts ask heightForWidth for the real height; a least height
    // taken at the narrowest width would keep room under a wide card.
    return {least_, heightForWidth(kWide)};
}

QRect ResultList::lineRect(size_t index) const
{
    const Tops& tops = topsAt(width());
    if (index >= count_)
        return {};
    return {0, tops.top[index], width(), tops.top[index + 1] - tops.top[index] - (index + 1 < count_ ? spacing_ : 0)};
}

QWidget* ResultList::madeLine(size_t index) const
{
    const auto at = std::lower_bound(made_.begin(), made_.end(), index,
                                     [](const std::pair<size_t, QWidget*>& m, size_t i) { return m.first < i; });
    return at != made_.end() && at->first == index ? at->second : nullptr;
}

bool ResultList::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
        sight_.watch();
        place();
        break;
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
        place();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void ResultList::place()
{
    // Making a line sends events of its own; one placing at a time.
    if (placing_ || count_ == 0)
        return;
    placing_ = true;

    const std::vector<int>& top = topsAt(width()).top;
    size_t first = 0;
    size_t last = count_;
    if (const std::optional<std::pair<int, int>> band = sight_.band(kMargin)) {
        // The first line that ends below the band's top, up to the first that starts below its bottom.
        const auto lineTops = top.begin();
        first = static_cast<size_t>(std::upper_bound(lineTops, lineTops + static_cast<long>(count_), band->first) -
                                    lineTops);
        first = first > 0 ? first - 1 : 0;
        last = static_cast<size_t>(std::lower_bound(lineTops, lineTops + static_cast<long>(count_), band->second) -
                                   lineTops);
        last = std::max(last, first);
    }

    std::vector<std::pair<size_t, QWidget*>> next;
    next.reserve(last - first);
    std::vector<QWidget*> fresh;
    auto kept = made_.begin();
    for (size_t i = first; i < last; ++i) {
        while (kept != made_.end() && kept->first < i) {
            kept->second->hide();
            kept->second->deleteLater();
            ++kept;
        }
        QWidget* line = nullptr;
        if (kept != made_.end() && kept->first == i) {
            line = kept->second;
            ++kept;
        } else {
            line = make_(i);
            line->setParent(this);
            fresh.push_back(line);
        }
        next.emplace_back(i, line);
    }
    for (; kept != made_.end(); ++kept) {
        kept->second->hide();
        kept->second->deleteLater();
    }
    made_ = std::move(next);
    for (const auto& [index, line] : made_)
        line->setGeometry(lineRect(index));
    for (QWidget* line : fresh)
        line->show();
    placing_ = false;
}

} // namespace kn
