#pragma once

#include <optional>

#include "core/Uuid.h"
#include "session/model/MasterInfo.h"
#include "session/sync/SessionMaster.h"
#include "session/views/RoundedPanel.h"

class QCheckBox;
class QLabel;

namespace kn {

class ClampedLabel;
class PlainButton;
class NameField;
class SessionModel;

// What one audio row shows, gathered by its card on every refresh.
struct AudioRowState {
    SessionMaster entry;
    bool hasTimecode = true;
    std::optional<MasterInfo> info; // none while the header is being read
    std::optional<int> trackNumber; // none: no track on the timeline
    int badgeWidth = 26;            // px, of every badge of the audio cards
    bool first = false;             // first of its card's files
    bool last = false;              // last of its card's files
    bool running = false;           // a sync runs: the name, role and order controls are off
};

// One audio file of the session as a row of the "Master audio" or the "Audio
// to sync" card: its audio track badge, its track name (edited in place,
// written to the model on every keystroke, not while a sync runs) over a
// details line, the role
// controls of its card (demote; or the "Audio track" checkbox and promote),
// and Move up, Move down and Remove. Every control forwards the row's id to
// one model operation; the row itself decides nothing. Which card it stands
// in is fixed: a file that changes role gets a new row in the other card.
// Main thread only.
class AudioRow : public RoundedPanel {
    Q_OBJECT
public:
    AudioRow(SessionModel& s, const Uuid& id, bool masterCard, QWidget* parent = nullptr);

    const Uuid& id() const { return id_; }
    bool isMasterCard() const { return masterCard_; }
    void refresh(const AudioRowState& state);

    QLabel& badge() { return *badge_; }
    NameField& nameField() { return *name_; }
    ClampedLabel& details() { return *details_; }
    // Only in the "Master audio" card.
    PlainButton* demoteButton() { return demote_; }
    // Only in the "Audio to sync" card.
    QCheckBox* audioTrackToggle() { return track_; }
    PlainButton* promoteButton() { return promote_; }
    PlainButton& moveUpButton() { return *up_; }
    PlainButton& moveDownButton() { return *down_; }
    PlainButton& removeButton() { return *remove_; }

private:
    SessionModel& s_;
    Uuid id_;
    bool masterCard_;
    QLabel* badge_;
    NameField* name_;
    ClampedLabel* details_;
    PlainButton* demote_ = nullptr;
    QCheckBox* track_ = nullptr;
    PlainButton* promote_ = nullptr;
    PlainButton* up_;
    PlainButton* down_;
    PlainButton* remove_;
};

} // namespace kn
