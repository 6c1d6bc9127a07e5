/*
 * Turns the JSON text of a session description into a checked structure, and can then tell which
 * of the paths it names are absent from the disk. Loading a file only reads its bytes and hands
 * them to the decoder, which stops at the first problem with a StampError naming the place.
 * Decoding never looks at the disk, so a description can decode well and still name missing paths;
 * that check is a separate call.
 */
#include "app/automation/SessionDescription.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "core/StampError.h"
#include "core/text/Json.h"

namespace kn {

namespace {

// The result refers into the object passed in, so it is valid only as long as that object lives
// unchanged.
const Json& member(const Json& object, const char* key, const std::string& where)
{
    const auto it = object.find(key);
    if (it == object.end())
        throw StampError(where + ": \"" + key + "\" is missing");
    return *it;
}

std::string text(const Json& object, const char* key, const std::string& where)
{
    const Json& value = member(object, key, where);
    if (!value.is_string())
        throw StampError(where + ": \"" + key + "\" is not a text");
    return value.get<std::string>();
}

// Missing and null both mean "not given".
std::optional<bool> flag(const Json& object, const char* key, const std::string& where)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_boolean())
        throw StampError(where + ": \"" + key + "\" is not true, false or null");
    // A given false stays distinct from an absent value: "trust": false yields false, while null
    // yields an empty optional.
    return it->get<bool>();
}

const Json& list(const Json& object, const char* key)
{
    const Json& value = member(object, key, "the session description");
    if (!value.is_array())
        throw StampError(std::string("the session description: \"") + key + "\" is not a list");
    return value;
}

std::string entryName(const char* list, size_t index)
{
    // People count entries from one, so index 0 of the masters reads as "masters" entry 1.
    return std::string("\"") + list + "\" entry " + std::to_string(index + 1);
}

} // namespace

SessionDescription SessionDescription::decode(const std::string& source)
{
    Json root;
    // A syntax error leaves here as the same error type that the checks below throw.
    try {
        root = Json::parse(source);
    } catch (const Json::parse_error& e) {
        throw StampError(std::string("the session description is not JSON: ") + e.what());
    }
    if (!root.is_object())
        throw StampError("the session description is not a JSON object");

    SessionDescription description;
    description.name = text(root, "name", "the session description");
    // Both lists are looked up before any entry is read, so a missing "cameras" is reported ahead
    // of a faulty master. They refer into root, which must stay unchanged until both loops are
    // done.
    const Json& masters = list(root, "masters");
    const Json& cameras = list(root, "cameras");

    for (size_t i = 0; i < masters.size(); ++i) {
        const std::string where = entryName("masters", i);
        const Json& entry = masters[i];
        if (!entry.is_object())
            throw StampError(where + " is not an object");
        Audio audio;
        audio.path = text(entry, "path", where);
        audio.name = text(entry, "name", where);
        audio.master = flag(entry, "master", where);
        audio.track = flag(entry, "track", where);
        description.masters.push_back(std::move(audio));
    }
    for (size_t i = 0; i < cameras.size(); ++i) {
        const std::string where = entryName("cameras", i);
        const Json& entry = cameras[i];
        if (!entry.is_object())
            throw StampError(where + " is not an object");
        Camera camera;
        camera.name = text(entry, "name", where);
        camera.folder = text(entry, "folder", where);
        camera.trust = flag(entry, "trust", where);
        camera.audio = flag(entry, "audio", where);
        description.cameras.push_back(std::move(camera));
    }
    return description;
}

SessionDescription SessionDescription::load(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream source;
    if (!in || !(source << in.rdbuf()))
        throw StampError("the session description " + file.string() + " could not be read");
    // An empty file reads as nothing, which the stream reports as a failed copy
    // above; anything else goes to the decoder.
    return decode(source.str());
}

// Masters come first, then camera folders, each in the description's order; a path named twice and
// absent is listed twice. Relative paths are looked up from the working directory.
std::vector<std::filesystem::path> SessionDescription::missingPaths() const
{
    std::vector<std::filesystem::path> missing;
    const auto check = [&missing](const std::filesystem::path& path) {
        // With an error code passed in, a failed lookup does not throw a filesystem error, so the
        // remaining paths are still checked.
        std::error_code error;
        if (!std::filesystem::exists(path, error))
            missing.push_back(path);
    };
    for (const Audio& audio : masters)
        check(audio.path);
    for (const Camera& camera : cameras)
        check(camera.folder);
    return missing;
}

} // namespace kn
