#include "session/views/SymbolLabel.h"

#include <algorithm>

#include <QFontMetrics>
#include <QHBoxLayout>

#include "ui/style/SymbolView.h"
#include "ui/widgets/ClampedLabel.h"

namespace kn {

namespace {

// "As many lines as it needs": the texts shown this way are sentences.
constexpr int kManyLines = 8;
constexpr int kSymbolSpacing = 6;

} // namespace

SymbolLabel::SymbolLabel(double fontSize, Fonts::Weight weight, QWidget* parent)
    : QWidget(parent), fontSize_(fontSize), weight_(weight),
      symbolView_(new SymbolView(QString(), QColor(), fontSize, weight, this)),
      text_(nullptr)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSymbolSpacing);
    row->addWidget(symbolView_, 0, Qt::AlignTop);
    symbolView_->hide();
    setContent({}, {}, QColor(), 1, Qt::ElideRight);
}

void SymbolLabel::setContent(const QString& text, const QString& symbol, const QColor& color, int maxLines,
                             Qt::TextElideMode elide, const QString& shortenFirst)
{
    const int lines = maxLines > 0 ? maxLines : kManyLines;
    if (!text_ || lines != maxLines_) {
        // A label's line limit is fixed when it is made.
        delete text_;
        text_ = new ClampedLabel(lines, Fonts::system(fontSize_, weight_), color, this);
        text_->setObjectName(QStringLiteral("SymbolLabel.text"));
        text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        static_cast<QHBoxLayout*>(layout())->addWidget(text_, 1);
        maxLines_ = lines;
    }
    symbol_ = symbol;
    color_ = color;
    fullText_ = text;
    shortenFirst_ = text.contains(shortenFirst) ? shortenFirst : QString();
    elide_ = elide;
    // The label cuts a single line itself; longer texts are cut by fitText.
    text_->setElideMode(lines == 1 ? elide : Qt::ElideRight);
    text_->setColor(color);
    fitText();
    if (!symbol.isEmpty()) {
        symbolView_->setSymbol(symbol);
        symbolView_->setColor(color);
    }
    symbolView_->setVisible(!symbol.isEmpty());
}

void SymbolLabel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitText();
}

void SymbolLabel::fitText()
{
    text_->setText(fullText_);
    const int width = text_->width();
    if (width <= 0 || !text_->isCut())
        return;
    const QFontMetrics metrics(text_->font());
    if (!shortenFirst_.isEmpty()) {
        const qsizetype at = fullText_.indexOf(shortenFirst_);
        const QString before = fullText_.left(at);
        const QString after = fullText_.mid(at + shortenFirst_.size());
        for (int budget = metrics.horizontalAdvance(shortenFirst_); budget > 0; budget -= std::max(4, width / 40)) {
            text_->setText(before + metrics.elidedText(shortenFirst_, Qt::ElideMiddle, budget) + after);
            if (!text_->isCut())
                return;
        }
        text_->setText(fullText_); // too narrow even so: cut as any text is
    }
    if (elide_ != Qt::ElideMiddle || maxLines_ == 1)
        return;
    // Whole lines never fill to the edge, so the budget shrinks until it fits.
    for (int budget = maxLines_ * width; budget > 0; budget -= std::max(8, width / 10)) {
        text_->setText(metrics.elidedText(fullText_, Qt::ElideMiddle, budget));
        if (!text_->isCut())
            return;
    }
}

QStringList SymbolLabel::shownLines() const
{
    return text_->shownLines();
}

} // namespace kn
