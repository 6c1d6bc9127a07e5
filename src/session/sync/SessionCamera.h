#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Uuid.h"
#include "core/text/Json.h"

namespace kn {

// One camera of a session: one folder of clips. A plain value; its identity
// is `id`.
struct SessionCamera {
    Uuid id = Uuid::random();
    std::string name;                          // names the camera's video tracks and bin
    std::filesystem::path folder;              // absolute and lexically normal
    std::vector<std::filesystem::path> clips;  // in order
    bool trustOwnTC = false;                   // kept for the stored form; the sync decides from the sound
    // true: the camera's own sound also goes on audio tracks.
    std::optional<bool> audioTrack;

    bool wantsAudioTrack() const { return audioTrack == true; }

    friend bool operator==(const SessionCamera&, const SessionCamera&) = default;
};

// {"id", "name", "folder", "clips", "trustOwnTC"} always and "audioTrack"
// when set; folder and clips as "file://" URLs. Reading requires all but
// "audioTrack" and throws a StampError naming the missing or bad key.
void to_json(Json& j, const SessionCamera& camera);
void from_json(const Json& j, SessionCamera& camera);

} // namespace kn

// Feeds every field in order, as equality compares them.
template <>
struct std::hash<kn::SessionCamera> {
    size_t operator()(const kn::SessionCamera& c) const noexcept;
};
