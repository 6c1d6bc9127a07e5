#pragma once

#include <vector>

#include "core/Uuid.h"
#include "session/views/AudioTrackNumbers.h"
#include "ui/widgets/CoalescedCall.h"
#include "ui/style/Card.h"

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace kn {

class CameraRow;
class EmptyState;
class RowList;
class SectionHeader;
class SessionModel;

// The "Cameras to sync" card of the session window: one row per camera in
// list order, the "Steady cameras first" checkbox and the text that explains
// how the video tracks will be ordered; while there is no camera, the
// empty-state box with "Choose…" instead. Rows are kept by the camera's id,
// and only those that can be seen are made (see RowList); refresh() follows
// the model and writes nothing back. Main thread only.
class CameraSection : public Card {
    Q_OBJECT
public:
    explicit CameraSection(SessionModel& s, QWidget* parent = nullptr);
    ~CameraSection() override;

    // Brings the card to the model as it is now. Model changes ask for it
    // on the next pass of the event loop.
    void refresh();

    SectionHeader& header() { return *header_; }
    // The rows made now, in list order (every row of a card drawn on its
    // own), and the made row of a camera.
    std::vector<CameraRow*> rows() const;
    CameraRow* row(const Uuid& id) const;
    RowList& rowList() { return *list_; }
    QCheckBox& steadyFirstToggle() { return *steady_; }
    QLabel& note() { return *note_; }
    EmptyState& emptyState() { return *empty_; }

private:
    // Brings a row to the camera at `index` of the list as last refreshed;
    // nothing when it has gone since (the refresh that follows drops its row).
    void fillRow(CameraRow& row, size_t index) const;

    SessionModel& s_;
    CoalescedCall pending_;
    // What the rows show, as of the last refresh, so that rows made while
    // scrolling show the same as the others (the cameras themselves are
    // read from the model by their place in its list).
    AudioTrackPlaces numbers_;
    // The cameras or the audio files changed since numbers_ was worked out:
    // it goes through every audio file, and a sync that starts or ends
    // changes none of them.
    bool numbersStale_ = true;
    int badgeWidth_ = 0; // px, as the last video track number needs
    bool steadyFirst_ = false;
    bool running_ = false;
    QVBoxLayout* stack_;
    SectionHeader* header_;
    RowList* list_;
    QCheckBox* steady_;
    QLabel* note_;
    EmptyState* empty_;
};

} // namespace kn
