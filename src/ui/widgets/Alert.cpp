#include "ui/widgets/Alert.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/style/BigButton.h"
#include "ui/style/Fonts.h"
#include "ui/style/Palette.h"
#include "ui/widgets/Labels.h"

namespace kn {

namespace {
constexpr int kWidth = 420;
constexpr int kIcon = 56;
constexpr int kSide = 22;      // margin left and right
constexpr int kIconGap = 16;   // between the icon and the texts
} // namespace

Alert::Alert(const QString& title, const QString& message, const QPixmap& icon, QWidget* parent)
    : QDialog(parent), title_(title), message_(message)
{
    setWindowTitle(title);
    setFixedWidth(kWidth);
    setAutoFillBackground(true);

    auto* picture = new QLabel(this);
    picture->setFixedSize(kIcon, kIcon);
    picture->setPixmap(icon);
    picture->setScaledContents(true);
    heading_ = makeLabel(title, Fonts::system(15, Fonts::Weight::semibold), Palette::textPrimary(), this);
    heading_->setObjectName(QStringLiteral("Alert.title"));
    heading_->setWordWrap(true);
    body_ = makeLabel(message, Fonts::system(12.5), Palette::textSecondary(), this);
    body_->setObjectName(QStringLiteral("Alert.message"));
    body_->setWordWrap(true);
    // A notice may be its title alone.
    body_->setVisible(!message.isEmpty());

    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(heading_);
    texts->addWidget(body_);
    texts->addStretch(1);
    auto* top = new QHBoxLayout;
    top->setSpacing(kIconGap);
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addLayout(texts, 1);

    buttons_ = new QHBoxLayout;
    buttons_->setSpacing(10);
    buttons_->addStretch(1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kSide, 22, kSide, 20);
    column->setSpacing(20);
    column->addLayout(top);
    column->addLayout(buttons_);
    fitTexts();
}

void Alert::setWidth(int width)
{
    setFixedWidth(width);
    fitTexts();
}

void Alert::fitTexts()
{
    // A dialog of fixed width does not ask its wrapped labels for their
    // height at that width: a long message would be cut off at the bottom.
    const int textWidth = width() - 2 * kSide - kIcon - kIconGap;
    // A label's height for a width is at least its minimum height.
    heading_->setMinimumHeight(0);
    body_->setMinimumHeight(0);
    // An empty label has no height for a width (-1).
    heading_->setMinimumHeight(std::max(0, heading_->heightForWidth(textWidth)));
    body_->setMinimumHeight(std::max(0, body_->heightForWidth(textWidth)));
    adjustSize();
}

BigButton* Alert::addConfirmButton(const QString& label, const QColor& color)
{
    auto* button = new BigButton(label, {color, true}, this);
    buttons_->addWidget(button);
    connect(button, &QAbstractButton::clicked, this, &QDialog::accept);
    return button;
}

BigButton* Alert::addCancelButton(const QString& label)
{
    auto* button = new BigButton(label, {Palette::amber(), false}, this);
    buttons_->addWidget(button);
    connect(button, &QAbstractButton::clicked, this, &QDialog::reject);
    return button;
}

BigButton* Alert::addButton(const QString& label, const BigButtonStyle& style, int result)
{
    auto* button = new BigButton(label, style, this);
    // After the stretch, before the buttons added so far.
    buttons_->insertWidget(1, button);
    connect(button, &QAbstractButton::clicked, this, [this, result] { done(result); });
    return button;
}

void Alert::showEvent(QShowEvent* event)
{
    // As if the keyboard had moved to it: the ring marks the button Return
    // and Space press from the start, and Tab goes on from there.
    if (default_)
        default_->setFocus(Qt::TabFocusReason);
    QDialog::showEvent(event);
}

void Alert::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The button with the ring; the default one when a click took the
        // focus (and its ring) away.
        auto* focused = qobject_cast<BigButton*>(focusWidget());
        BigButton* pressed = focused && focused->hasKeyboardFocus() ? focused : default_;
        if (pressed) {
            pressed->click();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

} // namespace kn
