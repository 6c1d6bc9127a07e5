/*
 * Numbers the audio tracks in one running count, then hands the numbers out by place or by id.
 * audioTrackPlaces does the counting; both audioTrackNumbers overloads call it and pass its places
 * to byId, which pairs each number above 0 with its entry's id. The AudioTrackNumbers constructor
 * sorts those pairs by id, and find and at depend on that order.
 */
#include "session/views/AudioTrackNumbers.h"

#include <algorithm>
#include <stdexcept>

#include "session/model/SessionModel.h"

namespace kn {

namespace {

using Entry = AudioTrackNumbers::Entry;

// The numbers by id from the numbers by place.
AudioTrackNumbers byId(const std::vector<SessionMaster>& masters, const std::vector<SessionCamera>& cameras,
                       const AudioTrackPlaces& places)
{
    std::vector<Entry> inOrder;
    for (size_t i = 0; i < masters.size(); ++i)
        if (places.masters[i] > 0)
            inOrder.emplace_back(masters[i].id, places.masters[i]);
    for (size_t i = 0; i < cameras.size(); ++i)
        if (places.cameras[i] > 0)
            inOrder.emplace_back(cameras[i].id, places.cameras[i]);
    // The pairs were gathered in list order, but reference files are numbered first: an ordinary
    // file followed by a reference file arrives here as 2, 1. The constructor takes the last of
    // equal ids as the later number, which holds only for input in numbering order.
    std::sort(inOrder.begin(), inOrder.end(), [](const Entry& a, const Entry& b) { return a.second < b.second; });
    return AudioTrackNumbers(std::move(inOrder));
}

} // namespace

AudioTrackPlaces audioTrackPlaces(const std::vector<SessionMaster>& masters, const std::vector<SessionCamera>& cameras,
                                  const std::unordered_set<std::string>& unreadable)
{
    // Everything starts at 0, so an entry that the loops below pass over is left without a number.
    AudioTrackPlaces places{std::vector<int>(masters.size(), 0), std::vector<int>(cameras.size(), 0)};
    const auto opens = [&](const SessionMaster& m) {
        // With no unreadable files the test stops at empty(), so no path is hashed.
        return unreadable.empty() || unreadable.count(m.url.native()) == 0;
    };
    int counter = 0;
    // Two passes over the same list share one counter. Files in the order other, reference, other,
    // all with a track, get 2, 1, 3, and the first camera that wants its sound on a track then
    // gets 4.
    for (const bool reference : {true, false})
        for (size_t i = 0; i < masters.size(); ++i)
            if (masters[i].isReference() == reference && masters[i].hasTrack() && opens(masters[i]))
                places.masters[i] = ++counter;
    for (size_t i = 0; i < cameras.size(); ++i)
        if (cameras[i].wantsAudioTrack())
            places.cameras[i] = ++counter;
    return places;
}

AudioTrackNumbers::AudioTrackNumbers(std::vector<Entry> inOrder) : entries_(std::move(inOrder))
{
    // Sorted by id with equal ids in numbering order, so the last of each run is the later number.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return a.first < b.first; });
    // unique keeps the first of each run, so walking backwards keeps the last. The kept entries
    // gather at the back of the vector and kept.base() points to the first of them: (a,1), (a,3),
    // (b,2) keeps (a,3), (b,2), and the erase drops the one entry in front.
    const auto kept = std::unique(entries_.rbegin(), entries_.rend(),
                                  [](const Entry& a, const Entry& b) { return a.first == b.first; });
    entries_.erase(entries_.begin(), kept.base());
}

AudioTrackNumbers::const_iterator AudioTrackNumbers::find(const Uuid& id) const
{
    // This is the first entry whose id is not less than the one sought, which may be a greater id
    // or the end, so the end is ruled out before the id is compared.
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
    // The two groups as one list whose roles say which group each file is in.
    std::vector<SessionMaster> masters;
    masters.reserve(referenceMasters.size() + audioToSync.size());
    for (const auto* group : {&referenceMasters, &audioToSync})
        for (SessionMaster m : *group) {
            // The group decides the role, whatever the file's own flag said; m is a copy, so the
            // caller's list stays as it was.
            m.reference = group == &referenceMasters;
            masters.push_back(std::move(m));
        }
    // No unreadable set is passed, so here each file counts as one that opens; the overload for
    // the model passes the model's set.
    return byId(masters, cameras, audioTrackPlaces(masters, cameras));
}

AudioTrackNumbers audioTrackNumbers(const SessionModel& model)
{
    return byId(model.masters(), model.cameras(),
                audioTrackPlaces(model.masters(), model.cameras(), model.unreadableFiles()));
}

} // namespace kn
