#include "session/views/AudioTrackNumbers.h"

#include <algorithm>
#include <stdexcept>

#include "session/model/SessionModel.h"

namespace kn {

namespace {

using Entry = AudioTrackNumbers::Entry;

// Numbers, after the entries so far, the files of `masters` that `inGroup` picks and that get a track.
template <class InGroup>
void numberFiles(const std::vector<SessionMaster>& masters, InGroup inGroup, std::vector<Entry>& numbers)
{
    for (const SessionMaster& master : masters)
        if (inGroup(master) && master.hasTrack())
            numbers.emplace_back(master.id, static_cast<int>(numbers.size()) + 1);
}

void numberCameras(const std::vector<SessionCamera>& cameras, std::vector<Entry>& numbers)
{
    for (const SessionCamera& camera : cameras)
        if (camera.wantsAudioTrack())
            numbers.emplace_back(camera.id, static_cast<int>(numbers.size()) + 1);
}

} // namespace

AudioTrackNumbers::AudioTrackNumbers(std::vector<Entry> inOrder) : entries_(std::move(inOrder))
{
    // Sorted by id with equal ids in numbering order, so the last of each run is the later number.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return a.first < b.first; });
    const auto kept = std::unique(entries_.rbegin(), entries_.rend(),
                                  [](const Entry& a, const Entry& b) { return a.first == b.first; });
    entries_.erase(entries_.begin(), kept.base());
}

AudioTrackNumbers::const_iterator AudioTrackNumbers::find(const Uuid& id) const
{
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                                     [](const Entry& e, const Uuid& key) { return e.first < key; });
    return it != entries_.end() && it->first == id ? it : entries_.end();
}

int AudioTrackNumbers::at(const Uuid& id) const
{
    const auto it = find(id);
    if (it == entries_.end())
        throw std::out_of_range("no audio track number for this id");
    return it->second;
}

AudioTrackNumbers audioTrackNumbers(const std::vector<SessionMaster>& referenceMasters,
                                    const std::vector<SessionMaster>& audioToSync,
                                    const std::vector<SessionCamera>& cameras)
{
    std::vector<Entry> numbers;
    numbers.reserve(referenceMasters.size() + audioToSync.size() + cameras.size());
    const auto every = [](const SessionMaster&) { return true; };
    numberFiles(referenceMasters, every, numbers);
    numberFiles(audioToSync, every, numbers);
    numberCameras(cameras, numbers);
    return AudioTrackNumbers(std::move(numbers));
}

AudioTrackNumbers audioTrackNumbers(const SessionModel& model)
{
    // The two groups are taken from the list in place: with many thousands
    // of files, copying them out on every refresh would cost more than the numbering.
    std::vector<Entry> numbers;
    numbers.reserve(model.masters().size() + model.cameras().size());
    numberFiles(model.masters(), [](const SessionMaster& m) { return m.isReference(); }, numbers);
    numberFiles(model.masters(), [](const SessionMaster& m) { return !m.isReference(); }, numbers);
    numberCameras(model.cameras(), numbers);
    return AudioTrackNumbers(std::move(numbers));
}

} // namespace kn
