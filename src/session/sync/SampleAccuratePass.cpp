#include "session/sync/SampleAccuratePass.h"

#include "session/sync/SessionSync.h"

namespace kn {

// NOT BUILT YET: the measuring (the chunked camera-sound reader and the
// refinement) lands separately and replaces this body. Until then the pass
// leaves every item exactly as placed and writes no note about it.
std::vector<PlacedAudio> runSampleAccuratePass(SessionSync&, const std::vector<PlacedAudio>& audio,
                                               const std::set<std::filesystem::path>&,
                                               const std::map<std::filesystem::path, ClipResult>&, double)
{
    return audio;
}

} // namespace kn
