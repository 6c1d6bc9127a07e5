#pragma once

#include <vector>

#include "session/views/ClockItems.h"
#include "ui/widgets/CoalescedCall.h"
#include "ui/style/Card.h"

class QComboBox;
class QLabel;

namespace kn {

class BigButton;
class ClockPicker;
class NameField;
class SessionModel;

// The first card of the session window, one row: the title "Session", the
// shoot's name (written to the model on every keystroke and editable while a
// sync runs), the "Timecode from" menu, "Add…" (the open panel) and "Clear".
// The menu, "Add…" and "Clear" rest while a sync runs or a send to DaVinci
// Resolve is under way; "Clear" also while the
// session has no file and no camera. The menu's items follow the session;
// choosing one writes the clock. Nothing else here writes the model.
// Main thread only.
class SessionCard : public Card {
    Q_OBJECT
public:
    explicit SessionCard(SessionModel& s, QWidget* parent = nullptr);

    // Brings the card to the model as it is now. Model changes ask for it
    // on the next pass of the event loop.
    void refresh();

    NameField& shootName() { return *name_; }
    QComboBox& clockPicker();
    // The menu's items as shown, dividers included, one per entry of the picker.
    const std::vector<ClockItem>& items() const;
    BigButton& addButton() { return *add_; }
    BigButton& clearButton() { return *clear_; }

private:
    void refreshItems();

    SessionModel& s_;
    CoalescedCall pending_;
    QLabel* title_;
    NameField* name_;
    QLabel* pickerLabel_;
    ClockPicker* picker_;
    bool itemsStale_ = true; // the files or cameras changed since the menu was filled
    BigButton* add_;
    BigButton* clear_;
};

} // namespace kn
