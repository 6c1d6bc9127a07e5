#include "session/views/SymbolLabel.h"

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
    setContent({}, {}, QColor(), 1);
}

void SymbolLabel::setContent(const QString& text, const QString& symbol, const QColor& color, int maxLines)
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
    text_->setText(text);
    text_->setColor(color);
    followCut();
    if (!symbol.isEmpty()) {
        symbolView_->setSymbol(symbol);
        symbolView_->setColor(color);
    }
    symbolView_->setVisible(!symbol.isEmpty());
}

void SymbolLabel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    followCut();
}

void SymbolLabel::followCut()
{
    // The layout gives the text its width before this widget hears of its own size.
    const QString tip = text_->width() > 0 && text_->isCut() ? fullText_ : QString();
    if (tip != toolTip())
        setToolTip(tip);
}

QStringList SymbolLabel::shownLines() const
{
    return text_->shownLines();
}

} // namespace kn
