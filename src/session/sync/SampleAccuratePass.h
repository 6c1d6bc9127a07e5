#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "core/matching/ClipResult.h"
#include "session/sync/PlacedAudio.h"

namespace kn {

class SessionSync;

// The sample-accurate pass: measures every placed audio item that is not
// part of the clock against the clock's sound at 48 kHz, moves it to the
// exact sample, gives it a speed change where its recorder's clock drifts and
// cuts it where its offset jumps. Returns the new audio list (the given one
// is not changed); never fails, every problem ends up in an item's note or
// the log. Runs on the sync run's thread, which it blocks; reads the run's
// `cancelled` flag, its onLog and onProgress callbacks and its camera sound
// reader (seams.cameraSound).
//
// clockFiles: the files whose sound is the clock; clipResults: the camera
// clips' probe results by URL; fps: the timeline's frames per second.
std::vector<PlacedAudio> runSampleAccuratePass(SessionSync& run, const std::vector<PlacedAudio>& audio,
                                               const std::set<std::filesystem::path>& clockFiles,
                                               const std::map<std::filesystem::path, ClipResult>& clipResults,
                                               double fps);

} // namespace kn
