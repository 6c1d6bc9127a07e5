/*
 * Finds and converts single members of stored records for the from_json functions. uuid() looks
 * its key up itself through required(), while fileUrl() and boolean() take a value already found,
 * so they also serve array elements and optional members.
 */
#include "session/sync/SessionRecordsJson.h"

#include <string>

#include "core/StampError.h"
#include "core/io/FileUrl.h"

namespace kn::sessionJson {

namespace {

// The problem must read on into the quoted key: "camera", "id" and "lacks" give: A stored camera
// lacks "id".
[[noreturn]] void fail(std::string_view record, std::string_view key, std::string_view problem)
{
    throw StampError("A stored " + std::string(record) + " " + std::string(problem) + " \"" + std::string(key) +
                     "\".");
}

} // namespace

// The result refers into `j` and is valid only as long as that member is.
const Json& required(const Json& j, std::string_view key, std::string_view record)
{
    if (!j.is_object())
        throw StampError("A stored " + std::string(record) + " is not a JSON object.");
    auto it = j.find(key);
    if (it == j.end())
        fail(record, key, "lacks");
    return *it;
}

Uuid uuid(const Json& j, std::string_view key, std::string_view record)
{
    const Json& value = required(j, key, record);
    // Wrong type and unparsable text both fall through to the same fail().
    if (value.is_string()) {
        if (auto id = Uuid::parse(value.get_ref<const std::string&>()))
            return *id;
    }
    fail(record, key, "has no identifier for");
}

std::filesystem::path fileUrl(const Json& value, std::string_view key, std::string_view record)
{
    if (value.is_string()) {
        if (auto path = pathFromFileUrl(value.get_ref<const std::string&>()))
            return *path;
    }
    fail(record, key, "has no file URL for");
}

bool boolean(const Json& value, std::string_view key, std::string_view record)
{
    // Nothing is converted: 0, 1 or "true" as text is refused.
    if (!value.is_boolean())
        fail(record, key, "has no true or false for");
    return value.get<bool>();
}

} // namespace kn::sessionJson
