/*
 * The range signal moves the bar to its new maximum while the flag is set; each value change sets
 * or clears that flag.
 */
#include "EndFollower.h"

#include <QScrollBar>

namespace kn {

EndFollower::EndFollower(QScrollBar& bar)
    : QObject(&bar), bar_(bar)
{
    connect(&bar_, &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (atEnd_)
            bar_.setValue(maximum);
    });
    connect(&bar_, &QScrollBar::valueChanged, this, [this](int value) { atEnd_ = value == bar_.maximum(); });
}

void EndFollower::toEnd()
{
    // Set here because setValue emits nothing when the value stays the same.
    atEnd_ = true;
    bar_.setValue(bar_.maximum());
}

} // namespace kn
