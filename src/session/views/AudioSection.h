#pragma once

#include <memory>
#include <vector>

#include "core/Uuid.h"
#include "session/views/RowStack.h"
#include "ui/widgets/CoalescedCall.h"
#include "ui/style/Card.h"

class QLabel;
class QVBoxLayout;

namespace kn {

class AudioRow;
class EmptyState;
class SectionHeader;
class SessionModel;

// One of the two audio cards of the session window. "Master audio" lists the
// files whose timecode (or, without one, whose sound) is the clock, with the
// sentence saying which, or an empty-state box with "Choose…" while no file
// has that role. "Audio to sync" lists every other file with a note on how
// they are lined up, or says what lands there. Rows are kept by the file's
// id; refresh() follows the model and writes nothing back. Main thread only.
class AudioSection : public Card {
    Q_OBJECT
public:
    AudioSection(SessionModel& s, bool masterCard, QWidget* parent = nullptr);
    ~AudioSection() override;

    bool isMasterCard() const { return masterCard_; }
    // Brings the card to the model as it is now. Model changes ask for it
    // on the next pass of the event loop.
    void refresh();

    SectionHeader& header() { return *header_; }
    const std::vector<AudioRow*>& rows() const;
    AudioRow* row(const Uuid& id) const;
    // The sentence under the rows: the clock text, or the note on syncing.
    QLabel& note() { return *note_; }
    // Only in "Master audio": the box shown while no file is master audio.
    EmptyState* emptyState() { return empty_; }
    // Only in "Audio to sync": the text shown while it lists no file.
    QLabel* placeholder() { return placeholder_; }

private:
    SessionModel& s_;
    CoalescedCall pending_;
    bool masterCard_;
    QVBoxLayout* stack_;
    SectionHeader* header_;
    std::unique_ptr<RowStack<AudioRow>> rows_;
    QLabel* note_;
    EmptyState* empty_ = nullptr;
    QLabel* placeholder_ = nullptr;
};

} // namespace kn
