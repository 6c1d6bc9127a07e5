#pragma once

#include <memory>
#include <vector>

#include "core/Uuid.h"
#include "session/views/RowStack.h"
#include "ui/widgets/CoalescedCall.h"
#include "ui/style/Card.h"

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace kn {

class CameraRow;
class EmptyState;
class SectionHeader;
class SessionModel;

// The "Cameras to sync" card of the session window: one row per camera in
// list order, the "Steady cameras first" checkbox and the text that explains
// how the video tracks will be ordered; while there is no camera, the
// empty-state box with "Choose…" instead. Rows are kept by the camera's id;
// refresh() follows the model and writes nothing back. Main thread only.
class CameraSection : public Card {
    Q_OBJECT
public:
    explicit CameraSection(SessionModel& s, QWidget* parent = nullptr);
    ~CameraSection() override;

    // Brings the card to the model as it is now. Model changes ask for it
    // on the next pass of the event loop.
    void refresh();

    SectionHeader& header() { return *header_; }
    const std::vector<CameraRow*>& rows() const;
    CameraRow* row(const Uuid& id) const;
    QCheckBox& steadyFirstToggle() { return *steady_; }
    QLabel& note() { return *note_; }
    EmptyState& emptyState() { return *empty_; }

private:
    SessionModel& s_;
    CoalescedCall pending_;
    QVBoxLayout* stack_;
    SectionHeader* header_;
    std::unique_ptr<RowStack<CameraRow>> rows_;
    QCheckBox* steady_;
    QLabel* note_;
    EmptyState* empty_;
};

} // namespace kn
