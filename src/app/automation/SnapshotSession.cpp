// Filling the session from the harness's description, and the clock asked
// for by "DLM_CLOCK".
//
// The intake sorts what it is given, skips what it cannot use and keeps one
// camera per folder of clips, so the n-th entry of a description is not
// always the n-th item of the session. Each entry therefore names its item by
// path, written the way the intake writes paths; only an entry whose path
// the session does not hold falls back to its place in the list, and says so.

#include "app/automation/Snapshot.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <utility>

#include "app/automation/SessionDescription.h"
#include "core/io/FileUrl.h"
#include "session/model/SessionModel.h"
#include "modelkit/DisplayText.h"

namespace kn::Snapshot {

namespace {

using Path = std::filesystem::path;

void warn(SessionModel& session, const QString& text)
{
    std::fprintf(stderr, "Kestrelon: %s\n", text.toUtf8().constData());
    session.appendLog(text, Issue::Severity::warning);
}

// The position of every path of a list, by the path's bytes (the intake
// writes paths in one normal form, in which equal paths are equal bytes);
// a path listed twice gives its first position. Made once the list is
// filled: the settings below change no path and no position, so a
// description of many thousand entries finds each in one look.
class PathPlaces {
public:
    template <typename Entry, typename PathOf>
    PathPlaces(const std::vector<Entry>& list, PathOf pathOf)
    {
        places_.reserve(list.size());
        for (size_t i = 0; i < list.size(); ++i)
            places_.emplace(pathOf(list[i]).native(), i);
    }

    std::optional<size_t> find(const Path& path) const
    {
        const auto it = places_.find(path.native());
        if (it == places_.end())
            return std::nullopt;
        return it->second;
    }

private:
    std::unordered_map<std::string, size_t> places_;
};

// The audio file an entry means: the one at its path, else the one at its
// place in the list (with a warning); none beyond the end of the list.
std::optional<size_t> audioFor(SessionModel& session, const PathPlaces& places,
                               const SessionDescription::Audio& entry, size_t index)
{
    const Path path = normalPath(entry.path);
    if (const std::optional<size_t> at = places.find(path))
        return at;
    const std::vector<SessionMaster>& masters = session.masters();
    if (index >= masters.size())
        return std::nullopt;
    warn(session, QStringLiteral("The session has no audio file %1: the settings of “%2” go to %3, the audio file "
                                 "in its place")
                      .arg(displayPath(path), QString::fromStdString(entry.name), displayPath(masters[index].url)));
    return index;
}

// The cameras by folder: each folder's first camera, and every camera in the
// order of its folder's bytes, in which the folders lying in one folder F
// stand together (from F + "/" up to F + "0", "0" being the byte after "/").
class CameraPlaces {
public:
    explicit CameraPlaces(const std::vector<SessionCamera>& cameras)
        : exact_(cameras, [](const SessionCamera& c) -> const Path& { return c.folder; }), taken_(cameras.size())
    {
        sorted_.reserve(cameras.size());
        for (size_t i = 0; i < cameras.size(); ++i)
            sorted_.emplace_back(cameras[i].folder.native(), i);
        std::sort(sorted_.begin(), sorted_.end());
    }

    std::optional<size_t> ofFolder(const Path& folder) const { return exact_.find(folder); }

    // The first camera in list order not taken yet whose folder lies below
    // `folder` (a card whose clips sit deeper).
    std::optional<size_t> firstBelow(const Path& folder) const
    {
        std::string from = folder.native();
        if (from.empty() || from.back() != '/')
            from += '/'; // the top of the file system ends in "/" already
        std::string to = from;
        to.back() = '0';
        const auto begin = std::lower_bound(sorted_.begin(), sorted_.end(), std::pair<std::string, size_t>(from, 0));
        const auto end = std::lower_bound(begin, sorted_.end(), std::pair<std::string, size_t>(to, 0));
        std::optional<size_t> first;
        for (auto it = begin; it != end; ++it)
            if (!taken_[it->second] && (!first || it->second < *first))
                first = it->second;
        return first;
    }

    void take(size_t index) { taken_[index] = true; }

private:
    PathPlaces exact_;
    std::vector<std::pair<std::string, size_t>> sorted_;
    std::vector<bool> taken_;
};

// The camera an entry means: the one of its folder, else the first one not
// taken yet whose folder lies inside it (a card whose clips sit deeper), else
// the one at its place in the list (with a warning).
std::optional<size_t> cameraFor(SessionModel& session, const CameraPlaces& places,
                                const SessionDescription::Camera& entry, size_t index)
{
    const Path folder = normalPath(entry.folder);
    if (const std::optional<size_t> at = places.ofFolder(folder))
        return at;
    if (const std::optional<size_t> below = places.firstBelow(folder))
        return below;
    const std::vector<SessionCamera>& cameras = session.cameras();
    if (index >= cameras.size())
        return std::nullopt;
    warn(session, QStringLiteral("The session has no camera folder %1: the settings of “%2” go to %3, the camera "
                                 "in its place")
                      .arg(displayPath(folder), QString::fromStdString(entry.name), displayPath(cameras[index].folder)));
    return index;
}

// One change of the list of audio files, as an edit in the window makes it:
// the model refreshes the files' information and checks the clock after each.
template <typename Change>
void editMaster(SessionModel& session, size_t index, Change&& change)
{
    SessionMaster master = session.masters()[index];
    change(master);
    session.setMaster(index, std::move(master));
}

template <typename Change>
void editCamera(SessionModel& session, size_t index, Change&& change)
{
    SessionCamera camera = session.cameras()[index];
    change(camera);
    session.setCamera(index, std::move(camera));
}

} // namespace

void applyDescription(SessionModel& session, const SessionDescription& description)
{
    std::vector<Path> audio;
    audio.reserve(description.masters.size());
    for (const SessionDescription::Audio& entry : description.masters)
        audio.push_back(entry.path);
    session.add(audio);

    const PathPlaces audioPlaces(session.masters(), [](const SessionMaster& m) -> const Path& { return m.url; });
    for (size_t i = 0; i < description.masters.size(); ++i) {
        const SessionDescription::Audio& entry = description.masters[i];
        const std::optional<size_t> at = audioFor(session, audioPlaces, entry, i);
        if (!at)
            continue;
        editMaster(session, *at, [&](SessionMaster& m) { m.name = entry.name; });
        if (entry.master)
            editMaster(session, *at, [&](SessionMaster& m) { m.reference = *entry.master; });
        if (entry.track)
            editMaster(session, *at, [&](SessionMaster& m) { m.track = *entry.track; });
    }

    // One add per camera, so each folder is its own camera as the user would
    // have added it.
    for (const SessionDescription::Camera& entry : description.cameras)
        session.add({entry.folder});

    CameraPlaces cameraPlaces(session.cameras());
    for (size_t i = 0; i < description.cameras.size(); ++i) {
        const SessionDescription::Camera& entry = description.cameras[i];
        const std::optional<size_t> at = cameraFor(session, cameraPlaces, entry, i);
        if (!at)
            continue;
        cameraPlaces.take(*at);
        // "trust" is not applied: the sync decides from the sound.
        editCamera(session, *at, [&](SessionCamera& c) { c.name = entry.name; });
        if (entry.audio)
            editCamera(session, *at, [&](SessionCamera& c) { c.audioTrack = *entry.audio; });
    }

    session.setName(QString::fromStdString(description.name));
}

std::optional<ClockChoice> clockFromText(const QString& value, const SessionModel& session)
{
    if (value == u"oneHour")
        return ClockChoice::oneHour();
    if (value == u"zero")
        return ClockChoice::zero();
    if (value.startsWith(u"camera:")) {
        const std::string name = value.mid(7).toStdString();
        for (const SessionCamera& camera : session.cameras())
            if (camera.name == name)
                return ClockChoice::camera(camera.id);
        return std::nullopt;
    }
    if (value.startsWith(u"audio:")) {
        const std::string name = value.mid(6).toStdString();
        for (const SessionMaster& master : session.masters())
            if (master.name == name)
                return ClockChoice::audio(master.id);
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace kn::Snapshot
