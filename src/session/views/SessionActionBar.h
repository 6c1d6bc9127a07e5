#pragma once

#include <QWidget>

#include "ui/widgets/CoalescedCall.h"

class QCheckBox;
class QHBoxLayout;

namespace kn {

class ActivitySpinner;
class BigButton;
class PlainButton;
class SessionModel;
struct ButtonState;
class SymbolLabel;

// The items of the session window's action bar, left to right: the Log
// button, one status line about saving and sending (with a Cancel beside it
// while a send is under way), and at the right end
// either Cancel (while a sync runs) or the "Sample-accurate" checkbox with
// Sync, Save Timeline… and Send to DaVinci Resolve. It goes into the bar's
// row and takes its width; the bar's background is the window's.
//
// It draws itself anew from the model after every change it reads; whether
// the log pane is open is the window's, which the bar shows and reports
// clicks of. Every button calls one model operation. A button that is
// disabled or hidden while it holds the keyboard focus hands it to the bar,
// never on to another control. Main thread only.
class SessionActionBar : public QWidget {
    Q_OBJECT
public:
    explicit SessionActionBar(SessionModel& model, QWidget* parent = nullptr);

    // The window's log pane state, shown by the Log button's title.
    void setLogShown(bool shown);
    bool isLogShown() const { return logShown_; }
    // Shows the model as it stands now (done by itself shortly after a change).
    void refresh();

    // The Cancel button: asks the running sync and its engine to stop; the
    // run then ends as failed with "Cancelled". Nothing without a sync.
    void cancelSync();

    const BigButton& logButton() const { return *log_; }
    const BigButton& cancelButton() const { return *cancel_; }
    const QCheckBox& sampleAccurate() const { return *sampleAccurate_; }
    const BigButton& syncButton() const { return *sync_; }
    const BigButton& saveButton() const { return *save_; }
    const BigButton& sendButton() const { return *send_; }
    const ActivitySpinner& spinner() const { return *spinner_; }
    const SymbolLabel& statusLine() const { return *statusLine_; }
    // The stop mark beside "Working with DaVinci Resolve…" (its tooltip "Cancel").
    const PlainButton& cancelSendButton() const { return *cancelSend_; }

Q_SIGNALS:
    // The user pressed Log (or Hide Log).
    void logToggled();

private:
    static void present(BigButton& button, const ButtonState& state);
    // How many lines of the status line fit beside the buttons.
    int linesThatFit() const;

    SessionModel& model_;
    bool logShown_ = false;
    BigButton* log_;
    QWidget* statusItem_;
    QHBoxLayout* statusRow_;
    ActivitySpinner* spinner_;
    SymbolLabel* statusLine_;
    PlainButton* cancelSend_;
    BigButton* cancel_;
    QCheckBox* sampleAccurate_;
    BigButton* sync_;
    BigButton* save_;
    BigButton* send_;
    CoalescedCall refresh_;
};

} // namespace kn
