#include "session/views/AudioTrackNumbers.h"

#include "session/model/SessionModel.h"

namespace kn {

std::map<Uuid, int> audioTrackNumbers(const std::vector<SessionMaster>& referenceMasters,
                                      const std::vector<SessionMaster>& audioToSync,
                                      const std::vector<SessionCamera>& cameras)
{
    std::map<Uuid, int> numbers;
    int counter = 0;
    for (const auto* group : {&referenceMasters, &audioToSync})
        for (const SessionMaster& master : *group)
            if (master.hasTrack())
                numbers[master.id] = ++counter;
    for (const SessionCamera& camera : cameras)
        if (camera.wantsAudioTrack())
            numbers[camera.id] = ++counter;
    return numbers;
}

std::map<Uuid, int> audioTrackNumbers(const SessionModel& model)
{
    return audioTrackNumbers(model.referenceMasters(), model.audioToSync(), model.cameras());
}

} // namespace kn
