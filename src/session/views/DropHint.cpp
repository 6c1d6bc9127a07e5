/*
 * Draws a capsule and keeps its symbol, text and size in step with one stored look. The
 * constructor sets look_ first because both children are built from it, and setLook later hands a
 * changed look to both. paintEvent draws only the capsule behind them and reads nothing from the
 * look.
 */
#include "session/views/DropHint.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "session/views/SetupControls.h"
#include "ui/style/Fonts.h"
#include "ui/style/Palette.h"
#include "ui/style/RoundedShape.h"
#include "ui/style/SymbolView.h"
#include "ui/widgets/Labels.h"

namespace kn {

DropHint::DropHint(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SessionView.dropHint"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    look_ = dropHintLook(std::nullopt);
    const QFont font = Fonts::system(13, Fonts::Weight::semibold);
    symbol_ = new SymbolView(look_.symbol, look_.color, 13, Fonts::Weight::semibold, this);
    symbol_->setObjectName(QStringLiteral("SessionView.dropHintSymbol"));
    text_ = makeLabel(look_.text, font, look_.color, this);
    text_->setObjectName(QStringLiteral("SessionView.dropHintText"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(6);
    row->addWidget(symbol_, 0, Qt::AlignVCenter);
    row->addWidget(text_, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor::fromRgbF(0, 0, 0, 0.33f));
    shadow->setBlurRadius(12);
    // With no offset the blur spreads equally to all four sides.
    shadow->setOffset(0, 0);
    setGraphicsEffect(shadow);
}

void DropHint::setLook(const DropHintLook& look)
{
    // An equal look ends here, so passing the same one repeatedly costs no layout or repaint.
    if (look == look_)
        return;
    look_ = look;
    symbol_->setSymbol(look_.symbol);
    symbol_->setColor(look_.color);
    setLabelText(*text_, look_.text);
    setTextColor(*text_, look_.color);
    // A new text changes the row's size hint. adjustSize resizes to it but leaves the top left
    // corner in place, so a centred hint has to be positioned again by its owner.
    adjustSize();
    update();
}

void DropHint::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = rect();
    fillRounded(painter, shape, capsuleRadius(shape), Palette::withOpacity(Palette::bgDeep(), 0.95));
    strokeInside(painter, shape, capsuleRadius(shape), Palette::hairline(), 1);
}

} // namespace kn
