#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kn::test {

inline std::filesystem::path timelineTestFile(const std::string& name)
{
    return std::filesystem::path(KN_TIMELINE_TEST_DIR) / name;
}

// Runs the schema checker over a timeline file: the placements it reports, or
// a failed test and null when the file is not a valid timeline.
nlohmann::json checkTimeline(const std::filesystem::path& file);

// Where the checker found each item of one track: (name, record frame) pairs,
// gaps left out.
std::vector<std::pair<std::string, double>> clipPlaces(const nlohmann::json& track);

} // namespace kn::test
