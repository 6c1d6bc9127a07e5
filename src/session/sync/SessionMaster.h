#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/Uuid.h"
#include "core/text/Json.h"

namespace kn {

// One audio file of a session, as the user set it up. A plain value; its
// identity is `id`.
struct SessionMaster {
    Uuid id = Uuid::random();
    std::filesystem::path url; // absolute and lexically normal
    std::string name;          // shown for the file and given to its track
    // true: master audio (the clock); false or absent: audio to sync.
    std::optional<bool> reference;
    // false: no track of its own on the timeline; absent or true: one.
    std::optional<bool> track;

    bool isReference() const { return reference == true; }
    bool hasTrack() const { return track != false; }

    friend bool operator==(const SessionMaster&, const SessionMaster&) = default;
};

// {"id", "url", "name"} always, "reference" and "track" only when set. The
// URL is a "file://" URL. Reading requires the first three (throwing a
// StampError naming the missing or bad key) and ignores unknown keys.
void to_json(Json& j, const SessionMaster& master);
void from_json(const Json& j, SessionMaster& master);

} // namespace kn

// Feeds every field in order, as equality compares them.
template <>
struct std::hash<kn::SessionMaster> {
    size_t operator()(const kn::SessionMaster& m) const noexcept;
};
