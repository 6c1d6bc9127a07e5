#pragma once

#include <vector>

#include "core/Uuid.h"
#include "session/sync/SessionMaster.h"
#include "session/views/AudioTrackNumbers.h"
#include "ui/widgets/CoalescedCall.h"
#include "ui/style/Card.h"

class QLabel;
class QVBoxLayout;

namespace kn {

class AudioRow;
class EmptyState;
class RowList;
class SectionHeader;
class SessionModel;

// One of the two audio cards of the session window. "Master audio" lists the
// files whose timecode (or, without one, whose sound) is the clock, with the
// sentence saying which, or an empty-state box with "Choose…" while no file
// has that role. "Audio to sync" lists every other file with a note on how
// they are lined up, or says what lands there. Rows are kept by the file's
// id, and only those that can be seen are made (see RowList); refresh()
// follows the model and writes nothing back. Main thread only.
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
    // The rows made now, in list order (every row of a card drawn on its
    // own), and the made row of a file.
    std::vector<AudioRow*> rows() const;
    AudioRow* row(const Uuid& id) const;
    RowList& rowList() { return *list_; }
    // The sentence under the rows: the clock text, or the note on syncing.
    QLabel& note() { return *note_; }
    // Only in "Master audio": the box shown while no file is master audio.
    EmptyState* emptyState() { return empty_; }
    // Only in "Audio to sync": the text shown while it lists no file.
    QLabel* placeholder() { return placeholder_; }

private:
    // The file at `index` of the card as last refreshed; null when it has
    // gone since (the refresh that follows drops its row).
    const SessionMaster* entryAt(size_t index) const;
    // Brings a row to the file at `index` of the card as last refreshed.
    void fillRow(AudioRow& row, size_t index) const;

    SessionModel& s_;
    CoalescedCall pending_;
    bool masterCard_;
    // Where the card's files stand in the session's list, and what their
    // rows show, as of the last refresh, so that rows made while scrolling
    // show the same as the others. Positions, not copies: copying many
    // thousands of files on every refresh would cost more than the rest.
    std::vector<size_t> positions_;
    // The files or their texts changed since the last refresh. Otherwise
    // (a sync starts or ends) only the rows made are filled again, so that
    // Sync in a session of a hundred thousand files does not go through
    // them all on the window's thread.
    bool filesChanged_ = true;
    AudioTrackPlaces numbers_;
    int badgeWidth_ = 0; // px, as the highest number of both audio cards needs
    bool running_ = false;
    QVBoxLayout* stack_;
    SectionHeader* header_;
    RowList* list_;
    QLabel* note_;
    EmptyState* empty_ = nullptr;
    QLabel* placeholder_ = nullptr;
};

} // namespace kn
