#pragma once

#include <optional>

#include <QWidget>

#include "stamp/views/ActionButtons.h"
#include "ui/widgets/CoalescedCall.h"

class QShortcut;

namespace kn {

class AppModel;
class BigButton;
class ClampedLabel;
class PlainButton;

// The strip along the bottom of the stamp window: the "Activity log" switch,
// the newest log line in its level's colour (cut to one line), and the large
// buttons Restore Originals, Export Report, Analyse (or Analyse Again, or
// Cancel while analysing) and Stamp N Files. Ctrl+R analyses while Analyse is
// enabled. Stamp and Restore only ask for the window's confirmation (the
// model's flags); the others call the model. Whether the log pane is open is
// the window's: the bar shows it and reports clicks.
//
// A button that goes or is disabled while it has the keyboard focus (Analyse
// once pressed, Stamp once stamping, Restore once nothing is left to restore)
// leaves the focus on the bar itself, never on the next control, so the next
// key press does nothing it was not meant for. While an analysis runs or waits
// Cancel stays where it is (see ActionButtons::holdsStampPlace). Main thread
// only.
class ActionBar : public QWidget {
    Q_OBJECT
public:
    explicit ActionBar(AppModel& model, QWidget* parent = nullptr);

    // The window's log pane state, shown by the switch's chevron.
    void setLogShown(bool shown);
    bool isLogShown() const { return logShown_; }

    // Shows the model as it stands now (done by itself on the next pass of
    // the loop after a change, or at most every CoalescedCall::kViewIntervalMs).
    void refresh();

Q_SIGNALS:
    // The user pressed "Activity log".
    void logToggled();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void present(BigButton& button, const ButtonState& state, const QColor& accent);
    void holdStampPlace(bool held);
    // The Stamp button's width for the widest title it can take with this many clips.
    int widestStampWidth(size_t clips) const;

    AppModel& model_;
    bool logShown_ = false;
    PlainButton* logToggle_;
    ClampedLabel* lastLine_;
    BigButton* restore_;
    BigButton* report_;
    BigButton* cancel_;
    BigButton* analyse_;
    BigButton* stamp_;
    QShortcut* analyseShortcut_;
    // Whether Stamp was in the bar when the analysis that runs or waits began; none between runs.
    std::optional<bool> stampAtAnalysis_;
    CoalescedCall refresh_;
};

} // namespace kn
