// The roles of the audio files (master audio or audio to sync), the automatic
// choice of master audio, and the row edits of the session window. Each edit
// changes a copy of its list and writes the whole list back, so the list's
// observers run once per write.

#include "session/model/SessionModel.h"

#include <algorithm>

#include "session/sync/TimecodeRecorder.h"

namespace kn {

namespace {

template <class Entry>
auto findId(std::vector<Entry>& list, const Uuid& id)
{
    return std::find_if(list.begin(), list.end(), [&](const Entry& e) { return e.id == id; });
}

} // namespace

std::vector<SessionMaster> SessionModel::referenceMasters() const
{
    std::vector<SessionMaster> out;
    std::copy_if(masters().begin(), masters().end(), std::back_inserter(out),
                 [](const SessionMaster& m) { return m.isReference(); });
    return out;
}

std::vector<SessionMaster> SessionModel::audioToSync() const
{
    std::vector<SessionMaster> out;
    std::copy_if(masters().begin(), masters().end(), std::back_inserter(out),
                 [](const SessionMaster& m) { return !m.isReference(); });
    return out;
}

bool SessionModel::hasTimecode(const Path& url) const
{
    const auto it = masterInfo_.find(url);
    return it == masterInfo_.end() || !it->second.lacksTimecode();
}

bool SessionModel::referenceWithoutTimecode() const
{
    // A file that does not open has no sound to be the clock either: the sync
    // leaves it out as if it were not marked.
    return std::any_of(masters().begin(), masters().end(), [&](const SessionMaster& m) {
        if (!m.isReference())
            return false;
        const auto it = masterInfo_.find(m.url);
        return it != masterInfo_.end() && it->second.lacksTimecode() && !it->second.isUnreadable();
    });
}

bool SessionModel::referenceUnreadable() const
{
    bool any = false;
    for (const SessionMaster& m : masters()) {
        if (!m.isReference())
            continue;
        if (!unreadable_.count(m.url.native()))
            return false;
        any = true;
    }
    return any;
}

void SessionModel::setReference(const Uuid& id, bool on)
{
    std::vector<SessionMaster> list = masters();
    const auto entry = findId(list, id);
    if (entry == list.end())
        return;
    // A file that does not open has neither sound nor timecode to be the
    // clock; the sync would leave it out all the same.
    if (on && unreadable_.count(entry->url.native()))
        return;
    if (on) {
        // A file without timecode can only be the clock alone (its sound is
        // the clock); files with timecode can share the role, as the files
        // of one recorder take do.
        const bool withTimecode = hasTimecode(entry->url);
        for (SessionMaster& other : list)
            if (&other != &*entry && other.isReference() && (!withTimecode || !hasTimecode(other.url)))
                other.reference = false;
    }
    entry->reference = on;
    setMasters(std::move(list));
    invalidateResult();
}

void SessionModel::autoPickReference()
{
    if (std::any_of(masters().begin(), masters().end(), [](const SessionMaster& m) { return m.isReference(); }))
        return;
    // From the headers read when the files came in: a session of a hundred
    // thousand files is weighed without opening one. A file not read yet
    // (a list written a moment ago) is read now, and closed again.
    std::map<Path, MasterInfo> readNow;
    const std::vector<size_t> picked = pickTimecodeTake(masters().size(), [&](size_t i) -> std::optional<RecorderFile> {
        const Path& url = masters()[i].url;
        std::optional<AudioHeaderCache::Facts> facts = headers_->find(url);
        if (!facts) {
            AudioHeader header = headers_->read(url);
            if (!masterInfo_.count(url))
                readNow.emplace(url, header.info);
            facts = header.recorder;
        }
        if (!*facts)
            return std::nullopt; // a file that cannot be opened takes no part in the choice
        return RecorderFile{url.native(), **facts};
    });
    storeMasterInfo(readNow);
    markReference(picked);
}

void SessionModel::markReference(const std::vector<size_t>& positions)
{
    if (positions.empty())
        return;
    // One write for all the files of the take: the observers see the same
    // final list as after one write per file. The list is moved, not copied
    // (unless a sync holds it): nothing looks at it before the write. Its
    // files stay the same, so there are no texts to look for.
    std::vector<SessionMaster> list = std::move(ownMasters());
    for (size_t i : positions)
        list[i].reference = true;
    writeMasters(std::move(list), true);
}

void SessionModel::setMasterTrack(const Uuid& id, bool on)
{
    std::vector<SessionMaster> list = masters();
    const auto entry = findId(list, id);
    if (entry == list.end())
        return;
    entry->track = on;
    setMasters(std::move(list));
    invalidateResult();
}

bool SessionModel::renameMaster(const Uuid& id, const std::string& name)
{
    std::vector<SessionMaster>& list = ownMasters();
    const auto entry = findId(list, id);
    if (entry == list.end())
        return false;
    entry->name = name;
    emit mastersChanged();
    validateClock();
    return true;
}

bool SessionModel::renameCamera(const Uuid& id, const std::string& name)
{
    const auto entry = findId(cameras_, id);
    if (entry == cameras_.end())
        return false;
    entry->name = name;
    emit camerasChanged();
    validateClock();
    return true;
}

void SessionModel::setCameraAudioTrack(const Uuid& id, bool on)
{
    std::vector<SessionCamera> list = cameras_;
    const auto entry = findId(list, id);
    if (entry == list.end())
        return;
    entry->audioTrack = on;
    setCameras(std::move(list));
    invalidateResult();
}

void SessionModel::moveMaster(const Uuid& id, int step)
{
    const std::vector<SessionMaster>& masters = this->masters();
    const auto entry = std::find_if(masters.begin(), masters.end(), [&](const SessionMaster& m) { return m.id == id; });
    if (entry == masters.end() || step == 0)
        return;
    const auto n = static_cast<std::ptrdiff_t>(masters.size());
    const std::ptrdiff_t i = entry - masters.begin();
    const bool group = entry->isReference();
    // Past the files of the other group, which keep their places.
    for (std::ptrdiff_t j = i + step; j >= 0 && j < n; j += step) {
        if (masters[static_cast<size_t>(j)].isReference() != group)
            continue;
        std::vector<SessionMaster> list = masters;
        std::swap(list[static_cast<size_t>(i)], list[static_cast<size_t>(j)]);
        setMasters(std::move(list));
        invalidateResult();
        return;
    }
}

void SessionModel::moveCamera(int index, int step)
{
    const int n = static_cast<int>(cameras_.size());
    const int j = index + step;
    if (index < 0 || index >= n || j < 0 || j >= n)
        return;
    std::vector<SessionCamera> list = cameras_;
    std::swap(list[static_cast<size_t>(index)], list[static_cast<size_t>(j)]);
    setCameras(std::move(list));
    invalidateResult();
}

void SessionModel::removeMasters(const Uuid& id)
{
    std::vector<SessionMaster> list = masters();
    std::erase_if(list, [&](const SessionMaster& m) { return m.id == id; });
    setMasters(std::move(list));
    // Removing the only master audio lets the automatic choice pick again.
    autoPickReference();
    invalidateResult();
}

void SessionModel::removeCameras(const Uuid& id)
{
    std::vector<SessionCamera> list = cameras_;
    std::erase_if(list, [&](const SessionCamera& c) { return c.id == id; });
    setCameras(std::move(list));
    invalidateResult();
}

void SessionModel::clear()
{
    setMasters({});
    setCameras({});
    setName(QString());
    invalidateResult();
}

bool SessionModel::canSync() const
{
    if (masters().empty())
        return false;
    const bool hasClip = std::any_of(cameras_.begin(), cameras_.end(),
                                     [](const SessionCamera& c) { return !c.clips.empty(); });
    // Files still being read would be missing from the result without a
    // word; a new result during a send would not be the one sent.
    return hasClip && !holdsResult() && intakes_.empty();
}

} // namespace kn
