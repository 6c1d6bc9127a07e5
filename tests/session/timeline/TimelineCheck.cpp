/*
 * Runs a Python checker over a timeline file in a process of its own, then picks clip names and
 * record frames out of the JSON it prints.
 */
#include "TimelineCheck.h"

#include <gtest/gtest.h>

#include "support/Process.h"

namespace kn::test {

nlohmann::json checkTimeline(const std::filesystem::path& file)
{
    ProcessResult run = kn::test::run({"python3", timelineTestFile("otio_check.py").string(), file.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // EXPECT_EQ lets the function go on, so a failed run has to leave here before its output is
    // parsed.
    if (run.exitCode != 0)
        return nullptr;
    return nlohmann::json::parse(run.out);
}

std::vector<std::pair<std::string, double>> clipPlaces(const nlohmann::json& track)
{
    std::vector<std::pair<std::string, double>> places;
    for (const auto& item : track.at("items")) {
        if (item.at("schema") == "Clip.2")
            places.emplace_back(item.at("name").get<std::string>(), item.at("record").get<double>());
    }
    return places;
}

} // namespace kn::test
