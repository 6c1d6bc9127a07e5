// Filling the session from the harness's description, and the clock asked
// for by "DLM_CLOCK".
//
// The intake sorts what it is given, skips what it cannot use and keeps one
// camera per folder of clips, so the n-th entry of a description is not
// always the n-th item of the session. Each entry therefore names its item by
// path, written the way the intake writes paths; only an entry whose path
// the session does not hold falls back to its place in the list, and says so.

#include "app/automation/Snapshot.h"

#include <cstdio>
#include <set>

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

// `inner` is `outer` or lies somewhere below it (both normal paths).
bool liesIn(const Path& inner, const Path& outer)
{
    auto o = outer.begin();
    auto i = inner.begin();
    for (; o != outer.end(); ++o, ++i)
        if (i == inner.end() || *i != *o)
            return false;
    return true;
}

// The audio file an entry means: the one at its path, else the one at its
// place in the list (with a warning); none beyond the end of the list.
std::optional<size_t> audioFor(SessionModel& session, const SessionDescription::Audio& entry, size_t index)
{
    const Path path = normalPath(entry.path);
    const std::vector<SessionMaster>& masters = session.masters();
    for (size_t i = 0; i < masters.size(); ++i)
        if (masters[i].url == path)
            return i;
    if (index >= masters.size())
        return std::nullopt;
    warn(session, QStringLiteral("The session has no audio file %1: the settings of “%2” go to %3, the audio file "
                                 "in its place")
                      .arg(displayPath(path), QString::fromStdString(entry.name), displayPath(masters[index].url)));
    return index;
}

// The camera an entry means: the one of its folder, else the first one not
// taken yet whose folder lies inside it (a card whose clips sit deeper), else
// the one at its place in the list (with a warning).
std::optional<size_t> cameraFor(SessionModel& session, const SessionDescription::Camera& entry, size_t index,
                                const std::set<size_t>& taken)
{
    const Path folder = normalPath(entry.folder);
    const std::vector<SessionCamera>& cameras = session.cameras();
    for (size_t i = 0; i < cameras.size(); ++i)
        if (cameras[i].folder == folder)
            return i;
    for (size_t i = 0; i < cameras.size(); ++i)
        if (!taken.count(i) && liesIn(cameras[i].folder, folder))
            return i;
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
    std::vector<SessionMaster> masters = session.masters();
    change(masters[index]);
    session.setMasters(std::move(masters));
}

template <typename Change>
void editCamera(SessionModel& session, size_t index, Change&& change)
{
    std::vector<SessionCamera> cameras = session.cameras();
    change(cameras[index]);
    session.setCameras(std::move(cameras));
}

} // namespace

void applyDescription(SessionModel& session, const SessionDescription& description)
{
    std::vector<Path> audio;
    audio.reserve(description.masters.size());
    for (const SessionDescription::Audio& entry : description.masters)
        audio.push_back(entry.path);
    session.add(audio);

    for (size_t i = 0; i < description.masters.size(); ++i) {
        const SessionDescription::Audio& entry = description.masters[i];
        const std::optional<size_t> at = audioFor(session, entry, i);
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

    std::set<size_t> taken;
    for (size_t i = 0; i < description.cameras.size(); ++i) {
        const SessionDescription::Camera& entry = description.cameras[i];
        const std::optional<size_t> at = cameraFor(session, entry, i, taken);
        if (!at)
            continue;
        taken.insert(*at);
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
