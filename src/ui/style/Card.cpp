#include "ui/style/Card.h"

#include <QLayoutItem>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/style/Palette.h"
#include "ui/style/RoundedShape.h"

namespace kn {

Card::Card(int padding, QWidget* parent) : QWidget(parent), padding_(padding), frame_(new QVBoxLayout(this))
{
    frame_->setContentsMargins(padding, padding, padding, padding);
    frame_->setSpacing(0);
}

void Card::setPadding(int padding)
{
    if (padding == padding_)
        return;
    padding_ = padding;
    frame_->setContentsMargins(padding, padding, padding, padding);
}

namespace {

// Empties a layout together with the widgets it placed (they belong to the
// card, not to the layout, so deleting the layout alone would leave them).
void deleteItems(QLayout& layout)
{
    while (QLayoutItem* item = layout.takeAt(0)) {
        // A layout is its own item; a widget's item only points at it.
        if (QLayout* inner = item->layout()) {
            deleteItems(*inner);
            delete inner;
            continue;
        }
        delete item->widget();
        delete item;
    }
}

} // namespace

void Card::clearContent()
{
    deleteItems(*frame_);
}

void Card::setContent(QWidget* content)
{
    clearContent();
    if (content)
        frame_->addWidget(content);
}

void Card::setContent(QLayout* content)
{
    clearContent();
    if (content) {
        content->setContentsMargins(0, 0, 0, 0);
        frame_->addLayout(content);
    }
}

void Card::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF shape = rect();
    fillRounded(painter, shape, kRadius, Palette::bgCard());
    strokeInside(painter, shape, kRadius, Palette::hairline(), 1);
}

} // namespace kn
