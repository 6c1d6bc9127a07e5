#pragma once

#include <optional>

#include <QPlainTextEdit>

#include "core/Uuid.h"
#include "ui/widgets/CoalescedCall.h"

namespace kn {

class AppModel;
class EndFollower;
struct LogLine;

// The activity log pane: the model's log lines, oldest at the top, each with
// its time in a gutter on the left (tertiary, not selectable) and its text
// (primary at 0.8 for information, the level's colour for warnings and
// errors), which wraps and can be selected and copied. It keeps the model's
// last 2000 lines. Opened, it shows the newest line at the bottom, and stays
// there while it is laid out and slid open unless the user scrolls away;
// every line that arrives brings the newest line back into view at the
// bottom. Main thread only.
class LogView : public QPlainTextEdit {
    Q_OBJECT
public:
    // `timeFormat` is a Qt date pattern for the gutter ("HH:mm:ss").
    LogView(AppModel& model, const QString& timeFormat, QWidget* parent = nullptr);

    // The gutter's text of a line of the pane (0 = the oldest shown).
    QString timeOfLine(int line) const;
    int lineCount() const;

    // Brings the newest line to the bottom edge, without animation.
    void scrollToEnd();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Gutter;
    void follow();
    void append(const LogLine& line);
    void paintGutter(QPaintEvent* event);

    AppModel& model_;
    QString timeFormat_;
    std::optional<Uuid> lastShown_;
    Gutter* gutter_;
    QWidget* topLine_;
    int timeWidth_ = 0;
    // The pane stays on its newest line while it is laid out, sized and slid
    // open, until the user scrolls away from it.
    EndFollower* end_;
    CoalescedCall follow_;
};

} // namespace kn
