#pragma once

// Session records for the sync's tests, made the way the session model makes
// them: absolute, lexically normal paths and the file name as track name.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/io/FileUrl.h"
#include "session/sync/SessionCamera.h"
#include "session/sync/SessionMaster.h"
#include "support/ShootGenerator.h"

namespace kn::test {

inline SessionMaster sessionMaster(const std::filesystem::path& path, std::optional<bool> reference = std::nullopt,
                                   std::optional<bool> track = std::nullopt)
{
    SessionMaster m;
    m.url = normalPath(path);
    m.name = path.stem().string();
    m.reference = reference;
    m.track = track;
    return m;
}

inline SessionCamera sessionCamera(const std::string& name, const std::filesystem::path& folder,
                                   const std::vector<std::filesystem::path>& clips)
{
    SessionCamera c;
    c.name = name;
    c.folder = normalPath(folder);
    for (const auto& clip : clips)
        c.clips.push_back(normalPath(clip));
    return c;
}

// The shoot's recorders by name, in the order given; those named in
// `marked` are marked as master audio.
inline std::vector<SessionMaster> sessionMasters(const SessionShoot& shoot, const std::vector<std::string>& names,
                                                 const std::vector<std::string>& marked = {})
{
    std::vector<SessionMaster> out;
    for (const auto& name : names) {
        const bool reference = std::find(marked.begin(), marked.end(), name) != marked.end();
        out.push_back(sessionMaster(shoot.recorder(name).path, reference ? std::optional(true) : std::nullopt));
    }
    return out;
}

// Every camera of the shoot, or those named.
inline std::vector<SessionCamera> sessionCameras(const SessionShoot& shoot, const std::vector<std::string>& names = {})
{
    std::vector<SessionCamera> out;
    for (const auto& camera : shoot.cameras) {
        if (names.empty() || std::find(names.begin(), names.end(), camera.name) != names.end())
            out.push_back(sessionCamera(camera.name, camera.folder, camera.clips));
    }
    return out;
}

} // namespace kn::test
