/*
 * An event filter on the parent control feeds its focus events to the keyboard focus record and
 * its size to the overlay, then shows or hides the overlay. The control still gets its events, as
 * the filter returns the base class's answer.
 */
#include "ui/widgets/FocusRingOverlay.h"

#include <QEvent>
#include <QFocusEvent>
#include <QPainter>

namespace kn {

FocusRingOverlay::FocusRingOverlay(QWidget& control, qreal radius)
    : QWidget(&control), control_(control), radius_(radius)
{
    setObjectName(control.objectName() + QStringLiteral(".focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(control.rect());
    control.installEventFilter(this);
    hide();
}

bool FocusRingOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &control_) {
        switch (event->type()) {
        case QEvent::FocusIn:
            focus_.focusIn(*static_cast<QFocusEvent*>(event));
            break;
        case QEvent::FocusOut:
            focus_.focusOut(*static_cast<QFocusEvent*>(event));
            break;
        case QEvent::Resize:
            setGeometry(control_.rect());
            break;
        default:
            // Other events leave here, so visibility is worked out only after a focus change or a
            // resize.
            return QWidget::eventFilter(watched, event);
        }
        // Shown only while there is a ring to draw, over everything the control holds.
        const bool shown = focus_.cameByKeyboard() && event->type() != QEvent::FocusOut;
        setVisible(shown);
        // Children the control gained since the last time would otherwise cover the ring.
        if (shown)
            raise();
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRingOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintFocusRing(painter, rect(), radius_);
}

} // namespace kn
