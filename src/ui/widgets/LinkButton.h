#pragma once

#include <QAbstractButton>

#include "ui/style/KeyboardFocus.h"

namespace kn {

// A button drawn as a link: its title in the accent colour, underlined while
// the pointer is over it, with no chrome. Tab reaches it (a click does not
// take the focus) and a ring then surrounds it. Main thread only.
class LinkButton : public QAbstractButton {
    Q_OBJECT
public:
    LinkButton(const QString& title, const QFont& font, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    KeyboardFocus focus_;
    bool hovered_ = false;
};

} // namespace kn
