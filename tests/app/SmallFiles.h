#pragma once

// Small input files for the application's tests and their quit helper.

#include <filesystem>

namespace kn::test {

// A one-second mono WAV file with a BWF time reference (10:00:00:00).
void writeSmallWav(const std::filesystem::path& file);
// An empty file (folders made), standing in for a camera clip that is only listed.
void touch(const std::filesystem::path& file);

// A shoot folder with Sound/T001.WAV and CamA/C001.mov (an empty clip).
struct TinyShoot {
    std::filesystem::path folder;
    std::filesystem::path wav;
    std::filesystem::path clip;
};
TinyShoot makeTinyShoot(const std::filesystem::path& folder);

} // namespace kn::test
