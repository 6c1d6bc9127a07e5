/*
 * Converts a camera record to its stored JSON object and back. Reading passes nearly every member
 * through the sessionJson helpers, which throw at the first one that is missing or of the wrong
 * type, so a key or form changed in one function must change in the other.
 */
#include "session/sync/SessionCamera.h"

#include "core/StampError.h"
#include "core/io/FileUrl.h"
#include "session/sync/SessionRecordsJson.h"

namespace kn {

namespace {
constexpr std::string_view kRecord = "camera";
}

void to_json(Json& j, const SessionCamera& camera)
{
    j = Json::object();
    j["id"] = camera.id.description();
    j["name"] = camera.name;
    j["folder"] = fileUrl(camera.folder);
    Json clips = Json::array();
    for (const auto& clip : camera.clips)
        clips.push_back(fileUrl(clip));
    j["clips"] = std::move(clips);
    j["trustOwnTC"] = camera.trustOwnTC;
    // No key is written when unset, so a reload keeps unset apart from false; equality and the
    // hash tell the two apart.
    if (camera.audioTrack)
        j["audioTrack"] = *camera.audioTrack;
}

void from_json(const Json& j, SessionCamera& camera)
{
    // Filled apart from the target, so a throw midway leaves `camera` as it was.
    SessionCamera read;
    read.id = sessionJson::uuid(j, "id", kRecord);
    const Json& name = sessionJson::required(j, "name", kRecord);
    if (!name.is_string())
        throw StampError("A stored camera has no text for \"name\".");
    read.name = name.get<std::string>();
    read.folder = sessionJson::fileUrl(sessionJson::required(j, "folder", kRecord), "folder", kRecord);
    const Json& clips = sessionJson::required(j, "clips", kRecord);
    if (!clips.is_array())
        throw StampError("A stored camera has no list for \"clips\".");
    // An empty array passes and gives a camera without clips; one bad element fails the whole
    // record.
    for (const Json& clip : clips)
        read.clips.push_back(sessionJson::fileUrl(clip, "clips", kRecord));
    read.trustOwnTC = sessionJson::boolean(sessionJson::required(j, "trustOwnTC", kRecord), "trustOwnTC", kRecord);
    // A stored null counts as present, so boolean() throws for it.
    if (auto it = j.find("audioTrack"); it != j.end())
        read.audioTrack = sessionJson::boolean(*it, "audioTrack", kRecord);
    camera = std::move(read);
}

} // namespace kn
