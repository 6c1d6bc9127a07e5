#include "ui/widgets/Alert.h"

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
    auto* heading = makeLabel(title, Fonts::system(15, Fonts::Weight::semibold), Palette::textPrimary(), this);
    heading->setObjectName(QStringLiteral("Alert.title"));
    heading->setWordWrap(true);
    auto* body = makeLabel(message, Fonts::system(12.5), Palette::textSecondary(), this);
    body->setObjectName(QStringLiteral("Alert.message"));
    body->setWordWrap(true);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(heading);
    texts->addWidget(body);
    texts->addStretch(1);
    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addLayout(texts, 1);

    buttons_ = new QHBoxLayout;
    buttons_->setSpacing(10);
    buttons_->addStretch(1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 20);
    column->setSpacing(20);
    column->addLayout(top);
    column->addLayout(buttons_);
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

void Alert::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && default_) {
        default_->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace kn
