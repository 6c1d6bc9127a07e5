#pragma once

#include <QTextEdit>

#include "ui/widgets/CoalescedCall.h"

namespace kn {

class EndFollower;
class SessionModel;

// The session window's log pane: every line of the session log, oldest at
// the top, 3 px apart, padded 12 on the deep background. Each line shows its
// time (HH:mm:ss, monospaced, tertiary; drawn beside the text, so it cannot be
// selected) and its text (primary at 0.8 for information, orange for
// warnings, red for errors), which wraps within the pane, its first line on
// the time's baseline, and can be selected and copied.
//
// It opens on its newest line and appends the lines that arrive; when the
// log was emptied (a sync started) it starts over. Whenever the number of
// lines changes, the newest line is brought to the bottom of the pane, also
// when the user had scrolled up; while the newest line is on show, it stays
// on show when the pane is laid out again or changes its size. The frame
// decides its height.
// Main thread only.
class SessionLog : public QTextEdit {
    Q_OBJECT
public:
    static constexpr int kPadding = 12;
    static constexpr int kTimeGap = 10;  // between the time and the text
    static constexpr int kLineGap = 3;   // between two lines

    explicit SessionLog(SessionModel& model, QWidget* parent = nullptr);

    int lineCount() const;
    // The text and the time shown for a line (0 = the oldest).
    QString textOfLine(int line) const;
    QString timeOfLine(int line) const;

    // Brings the newest line to the bottom edge, without animation; nothing
    // when the log is empty.
    void scrollToEnd();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    void appendLine(int index);
    void startOver();
    void applyMargins();

    SessionModel& model_;
    QFont timeFont_;
    int timeWidth_ = 0;
    int shown_ = 0; // lines of the model's log on show, from its start
    // The pane stays on its newest line while it is laid out, sized and
    // slid open, until the user scrolls away from it.
    EndFollower* end_;
    CoalescedCall follow_;
};

} // namespace kn
