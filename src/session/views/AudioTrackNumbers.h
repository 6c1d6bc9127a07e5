#pragma once

#include <cstddef>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/Uuid.h"
#include "session/sync/SessionCamera.h"
#include "session/sync/SessionMaster.h"

namespace kn {

class SessionModel;

// The numbers of the timeline's audio tracks as the "A" badges show them,
// from 1: first the master audio files that get a track (flag yes or unset),
// in order, then the other audio files that get one, then the cameras whose
// own sound goes on the timeline (flag yes only). Entries left off the
// timeline, and audio files that do not open, have no number.

// The numbers by place, worked out in one pass: `masters[i]` is the number
// of the i-th audio file of the session's list, `cameras[i]` that of the
// i-th camera, 0 for none. The cards show these, so a refresh with many
// thousands of files costs no lookups; with ids unique, as the session's
// are, they are the numbers below.
struct AudioTrackPlaces {
    std::vector<int> masters;
    std::vector<int> cameras;
};
// A file in `unreadable` (by its path's bytes) does not open: it has no sound
// and so no track, whatever its flag says.
AudioTrackPlaces audioTrackPlaces(const std::vector<SessionMaster>& masters, const std::vector<SessionCamera>& cameras,
                                  const std::unordered_set<std::string>& unreadable = {});

// The numbers by entry id; an id met twice keeps the later number. Kept as a
// list sorted by id: one allocation, not one per entry.
class AudioTrackNumbers {
public:
    using Entry = std::pair<Uuid, int>;
    using const_iterator = std::vector<Entry>::const_iterator;

    // `inOrder`: each numbered id with its number, in numbering order.
    explicit AudioTrackNumbers(std::vector<Entry> inOrder = {});

    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    size_t size() const { return entries_.size(); }
    const_iterator find(const Uuid& id) const;
    // The number of an id that has one; throws std::out_of_range otherwise.
    int at(const Uuid& id) const;

private:
    std::vector<Entry> entries_; // sorted by id, one per id
};

AudioTrackNumbers audioTrackNumbers(const std::vector<SessionMaster>& referenceMasters,
                                    const std::vector<SessionMaster>& audioToSync,
                                    const std::vector<SessionCamera>& cameras);
AudioTrackNumbers audioTrackNumbers(const SessionModel& model);

} // namespace kn
