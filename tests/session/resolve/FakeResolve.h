#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/text/Json.h"
#include "session/resolve/ResolveRunner.h"
#include "support/Deadline.h"
#include "support/TempDir.h"

namespace kn::test {

// A DaVinci Resolve for tests: the driver script (tests/session/resolve/fake)
// copied into a temporary folder as "python3", beside the scenario it and the
// fake scripting module read. Every Resolve call the scripts make is recorded.
// A test that holds one ends within two minutes, whatever its runs wait for.
class FakeResolve {
public:
    FakeResolve();

    // Scenario knobs of the fake module and the driver (see their texts);
    // written out before every run.
    Json scenario = Json::object();

    const std::filesystem::path& folder() const { return dir_.path(); }
    std::filesystem::path python() const { return dir_ / "python3"; }
    // The folder in which runs make their run folders.
    std::filesystem::path temporaryFolder() const { return dir_ / "tmp"; }

    // Options that run the direct script with the driver, in temporaryFolder().
    ResolveBridge::RunOptions options();
    // Writes the scenario (run() and runMenu() do it themselves).
    void writeScenario();

    // The direct script under the fake, as the program runs it.
    Json run(const std::string& mode, const Json& job);
    // The menu script at `script` as Resolve runs it, with `home` as HOME;
    // returns what it printed.
    std::string runMenu(const std::filesystem::path& script, const std::filesystem::path& home);

    // Every recorded call since the last clearCalls(), in order.
    std::vector<Json> calls() const;
    // The calls named `call` (on any object whose label starts with `on`).
    std::vector<Json> callsOf(const std::string& call, const std::string& on = "") const;
    void clearCalls();
    // The project as the last run left it: {"project": {...}}.
    Json state() const;
    // How the driver was last started: {"argv", "pid", "folderMode"}.
    Json launch() const;

private:
    Deadline deadline_{std::chrono::minutes(2)};
    TempDir dir_;
};

} // namespace kn::test
