#pragma once

#include <QWidget>

#include "ui/widgets/CoalescedCall.h"

class QLabel;

namespace kn {

class LinearProgress;
class SessionModel;
class SymbolLabel;

// What goes into the session window's status card, which the window shows
// while a sync runs or after it failed. Running: the step's name, the
// percentage at the right, and an amber progress bar under them. Failed: why
// the sync stopped, in red with the warning triangle. It draws itself anew
// from the model whenever the phase, the step, the progress or the message
// changes; it keeps no state of its own. Main thread only.
class SessionStatusBox : public QWidget {
    Q_OBJECT
public:
    explicit SessionStatusBox(SessionModel& model, QWidget* parent = nullptr);

    // Shows the model as it stands now (done by itself shortly after a change).
    void refresh();

    const QWidget& runningProgress() const { return *runningProgress_; }
    const QLabel& phaseName() const { return *phaseName_; }
    const QLabel& percent() const { return *percent_; }
    const LinearProgress& progressBar() const { return *progressBar_; }
    const SymbolLabel& failure() const { return *failure_; }

private:
    SessionModel& model_;
    QWidget* runningProgress_;
    QLabel* phaseName_;
    QLabel* percent_;
    LinearProgress* progressBar_;
    SymbolLabel* failure_;
    CoalescedCall refresh_;
};

} // namespace kn
