#pragma once

#include <cstddef>
#include <optional>

#include <QString>

#include "core/Uuid.h"
#include "session/sync/SessionCamera.h"
#include "session/views/RoundedPanel.h"

class QCheckBox;
class QLabel;

namespace kn {

class ClampedLabel;
class PlainButton;
class NameField;
class SessionModel;

// What one camera row shows, gathered by the camera card on every refresh.
struct CameraRowState {
    SessionCamera camera;
    size_t index = 0;               // place in the session's camera list
    size_t count = 1;               // cameras in the list
    QString videoBadge;             // "V2", "V–"
    int badgeWidth = 26;            // px, of every video track badge of the card
    bool steadyFirst = true;        // the video tracks are ordered by what was shot
    std::optional<int> trackNumber; // the audio track of the camera's own sound
    bool running = false;           // a sync runs: the name, checkbox and order controls are off
};

// One camera of the session as a row of the "Cameras to sync" card: its video
// track badge, its angle name (edited in place, written to the model on every
// keystroke, not while a sync runs) over its folder and clip count, the audio track badge and
// "Audio track" checkbox of its own sound, and Move up, Move down and Remove.
// Moves pass the row's place in the list as of the last refresh; the other
// controls pass the camera's id. Main thread only.
class CameraRow : public RoundedPanel {
    Q_OBJECT
public:
    CameraRow(SessionModel& s, const Uuid& id, QWidget* parent = nullptr);

    const Uuid& id() const { return id_; }
    void refresh(const CameraRowState& state);

    QLabel& videoBadge() { return *video_; }
    NameField& nameField() { return *name_; }
    ClampedLabel& details() { return *details_; }
    // Shown only while the camera's sound has a track.
    QLabel& audioBadge() { return *audio_; }
    QCheckBox& audioTrackToggle() { return *track_; }
    PlainButton& moveUpButton() { return *up_; }
    PlainButton& moveDownButton() { return *down_; }
    PlainButton& removeButton() { return *remove_; }

private:
    SessionModel& s_;
    Uuid id_;
    int index_ = 0;
    QLabel* video_;
    NameField* name_;
    ClampedLabel* details_;
    QLabel* audio_;
    QCheckBox* track_;
    PlainButton* up_;
    PlainButton* down_;
    PlainButton* remove_;
};

} // namespace kn
