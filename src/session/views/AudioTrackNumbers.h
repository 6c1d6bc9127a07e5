#pragma once

#include <map>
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
// timeline have no number. An id met twice keeps the later number.
std::map<Uuid, int> audioTrackNumbers(const std::vector<SessionMaster>& referenceMasters,
                                      const std::vector<SessionMaster>& audioToSync,
                                      const std::vector<SessionCamera>& cameras);
std::map<Uuid, int> audioTrackNumbers(const SessionModel& model);

} // namespace kn
