#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kn {

// The session a script asks the automation harness to run, read from a JSON
// file:
//
//     {"name": "Scene 12",
//      "masters": [{"path": "/shoot/RecA/T001.WAV", "name": "Boom", "master": true, "track": true}],
//      "cameras": [{"name": "A cam", "folder": "/shoot/CamA", "trust": false, "audio": true}]}
//
// The three keys of the object and the two text keys of every entry are
// required; the Boolean keys may be missing or null (not given). Keys not
// listed are ignored. "trust" is checked but never applied: a camera keeps the
// trust the session gives it. A plain value.
struct SessionDescription {
    struct Audio {
        std::filesystem::path path;
        std::string name;
        std::optional<bool> master; // the master-audio flag
        std::optional<bool> track;  // its own track on the timeline
        friend bool operator==(const Audio&, const Audio&) = default;
    };
    struct Camera {
        std::string name;
        std::filesystem::path folder;
        std::optional<bool> trust;
        std::optional<bool> audio;  // the camera's sound on the timeline
        friend bool operator==(const Camera&, const Camera&) = default;
    };

    std::string name;
    std::vector<Audio> masters;
    std::vector<Camera> cameras;

    // Decodes the JSON text; throws StampError naming the first bad or missing key.
    static SessionDescription decode(const std::string& text);
    // Reads the whole file and decodes it; throws StampError when it cannot be
    // read or does not decode.
    static SessionDescription load(const std::filesystem::path& file);

    // The audio files and camera folders named that are not there (or cannot
    // be reached), in the description's order. The intake would skip them
    // without a word, and the run would sync some other session than the one
    // asked for, or none.
    std::vector<std::filesystem::path> missingPaths() const;

    friend bool operator==(const SessionDescription&, const SessionDescription&) = default;
};

} // namespace kn
