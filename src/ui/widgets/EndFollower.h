#pragma once

#include <QObject>

class QScrollBar;

namespace kn {

// Keeps a scroll bar at its end (a log pane on its newest line) while what it
// scrolls is laid out, sized and slid open, until the user scrolls away from
// the end; back there, it follows again. A child of the scroll bar, it goes
// with it. Main thread only.
class EndFollower final : public QObject {
public:
    explicit EndFollower(QScrollBar& bar);

    // To the end now, without animation, and following from there, also when
    // the user had scrolled away.
    void toEnd();

private:
    QScrollBar& bar_;
    bool atEnd_ = true;
};

} // namespace kn
