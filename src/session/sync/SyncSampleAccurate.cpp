// The run's hand-over to the sample-accurate pass.

#include "session/sync/SampleAccuratePass.h"
#include "session/sync/SessionSync.h"

namespace kn {

std::vector<PlacedAudio> SessionSync::sampleAccurate(const std::vector<PlacedAudio>& audio,
                                                     const std::set<Path>& clockFiles,
                                                     const std::map<Path, ClipResult>& clipResults, double fps)
{
    SampleAccuratePass pass;
    pass.clockFiles = clockFiles;
    pass.clipResults = clipResults;
    pass.fps = fps;
    // Handed over as a pointer, so the pass can see a cancel that is set while it runs.
    pass.cancelled = &cancelled;
    // These callbacks capture this run; the pass is local and ends with the call, before the run
    // does.
    pass.onLog = [this](const std::string& line) { log(line); };
    pass.onProgress = [this](const std::string& step, double fraction) { progress(step, fraction); };
    pass.readCameraSound = seams.cameraSound.read;
    return pass.run(audio);
}

} // namespace kn
