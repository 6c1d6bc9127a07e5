/*
 * Builds a throwaway folder that poses as a Python with Resolve behind it, runs scripts through it
 * and reads back what they left. The constructor puts the driver in place and enters the paths of
 * the log, state and launch files in the scenario. options() and runMenu() write that scenario out
 * just before a run, so knobs set until then take effect. The accessors parse the files afresh at
 * each call and keep nothing in memory.
 */
#include "FakeResolve.h"

#include <fstream>

#include <gtest/gtest.h>

#include "support/Process.h"

namespace kn::test {

namespace {

const std::filesystem::path kFakeFolder = KN_FAKE_RESOLVE_DIR;

// A file that does not exist gives an empty list, so calls() also works right after clearCalls().
std::vector<Json> readJsonLines(const std::filesystem::path& path)
{
    std::vector<Json> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty())
            lines.push_back(Json::parse(line));
    }
    return lines;
}

Json readJson(const std::filesystem::path& path)
{
    const std::string text = readAll(path);
    // Empty text does not parse, so it becomes a null Json.
    return text.empty() ? Json() : Json::parse(text);
}

} // namespace

FakeResolve::FakeResolve()
{
    std::filesystem::copy_file(kFakeFolder / "driver.py", python());
    // Mode 0750, set here so that the copy can be executed whatever mode the source file has.
    std::filesystem::permissions(python(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                               std::filesystem::perms::group_exec);
    std::filesystem::create_directory(temporaryFolder());
    scenario["fakeModules"] = kFakeFolder.string();
    scenario["log"] = (dir_ / "calls.jsonl").string();
    scenario["state"] = (dir_ / "state.json").string();
    scenario["launch"] = (dir_ / "launch.json").string();
}

ResolveBridge::RunOptions FakeResolve::options()
{
    writeScenario();
    ResolveBridge::RunOptions options;
    options.pythonCandidates = {python()};
    options.temporaryFolder = temporaryFolder();
    return options;
}

void FakeResolve::writeScenario() { writeAll(dir_ / "scenario.json", scenario.dump(1)); }

Json FakeResolve::run(const std::string& mode, const Json& job) { return ResolveBridge::run(mode, job, options()); }

std::string FakeResolve::runMenu(const std::filesystem::path& script, const std::filesystem::path& home)
{
    scenario["home"] = home.string();
    writeScenario();
    ProcessResult r = test::run({python().string(), "menu", script.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

std::vector<Json> FakeResolve::calls() const { return readJsonLines(dir_ / "calls.jsonl"); }

std::vector<Json> FakeResolve::callsOf(const std::string& call, const std::string& on) const
{
    std::vector<Json> found;
    // calls() returns a fresh vector, so its entries can be moved out. An empty `on` matches every
    // label.
    for (Json& c : calls()) {
        if (c.at("call") == call && c.at("on").get<std::string>().starts_with(on))
            found.push_back(std::move(c));
    }
    return found;
}

void FakeResolve::clearCalls() { std::filesystem::remove(dir_ / "calls.jsonl"); }

Json FakeResolve::state() const { return readJson(dir_ / "state.json"); }

Json FakeResolve::launch() const { return readJson(dir_ / "launch.json"); }

} // namespace kn::test
