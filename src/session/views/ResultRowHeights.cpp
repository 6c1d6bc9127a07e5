#include "session/views/ResultRowHeights.h"

#include <QFontMetrics>

#include "session/views/ResultRow.h"
#include "ui/widgets/ClampedLabel.h"

namespace kn {

namespace {

// The widths kept: the card's own, and the widest it can be (for its least height).
constexpr size_t kWidthsKept = 4;
// What a text needs beyond its width on one line, so that it is never wrapped
// for a rounding of its width (the labels ask as much).
constexpr int kSpare = 2;

} // namespace

ResultRowHeights::ResultRowHeights() : probe_(ResultRow::makeRemarks({}))
{
    lineHeight_ = probe_->heightForWidth(1);
}

ResultRowHeights::~ResultRowHeights() = default;

size_t ResultRowHeights::add(const QString& remarks)
{
    if (const auto at = byText_.constFind(remarks); at != byText_.constEnd())
        return *at;
    byText_.insert(remarks, texts_.size());
    Text text;
    text.text = remarks;
    text.breaks = remarks.contains(QLatin1Char('\n'));
    text.oneLine = QFontMetrics(probe_->font()).horizontalAdvance(remarks);
    widest_ = std::max(widest_, text.oneLine);
    texts_.push_back(std::move(text));
    for (auto& [width, heights] : wrapped_)
        heights.push_back(-1);
    return texts_.size() - 1;
}

int ResultRowHeights::height(size_t remarks, int rowWidth)
{
    const int width = ResultRow::remarksWidth(rowWidth);
    const Text& text = texts_.at(remarks);
    if (!text.breaks && (text.oneLine == 0 || text.oneLine + kSpare <= width || width <= 0))
        return ResultRow::heightWithRemarks(lineHeight_);
    auto at = wrapped_.find(width);
    if (at == wrapped_.end()) {
        if (wrapped_.size() >= kWidthsKept)
            wrapped_.erase(wrapped_.begin());
        at = wrapped_.emplace(width, std::vector<int>(texts_.size(), -1)).first;
    }
    int& measured = at->second[remarks];
    if (measured < 0) {
        probe_->setText(text.text);
        measured = probe_->heightForWidth(width);
    }
    return ResultRow::heightWithRemarks(measured);
}

} // namespace kn
