/*
 * Converts the record of one audio file to its stored JSON object and back, with the two optional
 * flags written only when they hold a value. Reading goes through the sessionJson helpers and
 * stops at the first member that fails.
 */
#include "session/sync/SessionMaster.h"

#include "core/StampError.h"
#include "core/io/FileUrl.h"
#include "session/sync/SessionRecordsJson.h"

namespace kn {

namespace {
constexpr std::string_view kRecord = "audio file";
}

void to_json(Json& j, const SessionMaster& master)
{
    j = Json::object();
    j["id"] = master.id.description();
    j["url"] = fileUrl(master.url);
    j["name"] = master.name;
    if (master.reference)
        j["reference"] = *master.reference;
    if (master.track)
        j["track"] = *master.track;
}

void from_json(const Json& j, SessionMaster& master)
{
    // Read into a local and moved out at the end: a throw on the way leaves `master` unchanged.
    SessionMaster read;
    read.id = sessionJson::uuid(j, "id", kRecord);
    read.url = sessionJson::fileUrl(sessionJson::required(j, "url", kRecord), "url", kRecord);
    const Json& name = sessionJson::required(j, "name", kRecord);
    if (!name.is_string())
        throw StampError("A stored audio file has no text for \"name\".");
    read.name = name.get<std::string>();
    // uuid() above has already refused anything but an object, so the lookup by key is sound here.
    if (auto it = j.find("reference"); it != j.end())
        read.reference = sessionJson::boolean(*it, "reference", kRecord);
    if (auto it = j.find("track"); it != j.end())
        read.track = sessionJson::boolean(*it, "track", kRecord);
    master = std::move(read);
}

} // namespace kn
