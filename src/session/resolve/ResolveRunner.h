#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "core/text/Json.h"

// The direct route into DaVinci Resolve: runs the direct script with python3
// for one mode and one job, and reads its answer out of what it printed.
namespace kn::ResolveBridge {

// Lets another thread stop a run, for instance when the program quits while
// python3 hangs in Resolve's module. Thread-safe. One control serves one
// sending; once cancelled it stays cancelled.
class RunControl {
public:
    RunControl() = default;
    RunControl(const RunControl&) = delete;
    RunControl& operator=(const RunControl&) = delete;

    // Kills the running child (with everything it started) at once and stops
    // reading its output, even where something it left behind still holds the
    // output open; the run then reaps the child, removes its folder and throws
    // Cancelled. A run started later with this control throws Cancelled
    // without starting anything.
    void cancel();
    bool isCancelled() const;

private:
    friend class ChildProcess;
    // The child's process id while it runs and is not yet reaped, and the
    // descriptor that wakes its reader. attach returns false when the control
    // is cancelled already.
    bool attach(pid_t child, int wake);
    void detach();

    mutable std::mutex lock_;
    bool cancelled_ = false;
    pid_t child_ = 0;
    int wake_ = -1;
};

// How a run finds python3 and where it keeps its files.
struct RunOptions {
    // Tried in order; the first executable file is used.
    std::vector<std::filesystem::path> pythonCandidates = defaultPythonCandidates();
    // Where the run folder is made; empty means the system's temporary folder ($TMPDIR or /tmp).
    std::filesystem::path temporaryFolder;
    RunControl* control = nullptr;
    // How long a probe may take before it is given up (its python3 killed):
    // Resolve answers a probe in moments, unless a dialog inside it or a
    // stalled network share holds its scripting module.
    std::chrono::milliseconds probeTimeLimit = std::chrono::minutes(2);
    // How much output a run reads; past it the child is killed. An answer is
    // one line of a few megabytes at the most.
    size_t outputLimit = size_t(64) << 20;

    // "/usr/local/bin/python3", "/usr/bin/python3".
    static std::vector<std::filesystem::path> defaultPythonCandidates();
};

// The first candidate that is an executable file (links followed), or nothing.
std::optional<std::filesystem::path> findPython(const std::vector<std::filesystem::path>& candidates);

// Makes a folder that only this user can enter (mode 0700, whatever the
// umask), and only if nothing exists at `path` yet: a folder or link prepared
// by someone else in a shared temporary folder is never used. Throws
// std::system_error.
void makePrivateFolder(const std::filesystem::path& path);

// Runs the direct script in a new private run folder, "dlm-resolve-<UUID>"
// in the temporary folder, holding "dlm_resolve.py" and "job.json"; the
// interpreter gets exactly "-I", the script's path, `mode` and the job's path,
// with standard output and standard error in one pipe. No time-out: it waits
// for the child's end (or a cancel). Once the child has ended, what it wrote
// is read and the run is over, whatever it left running; what is left of its
// process group is killed. The folder is removed on every path.
// Returns the answer object; throws Failure (noPython, or an answer's error
// code, or `script` with the output's tail, or `script` when the output passes
// options.outputLimit), Cancelled, or std::system_error of a failed file or
// process operation. Blocking: call it off the main thread.
Json run(std::string_view mode, const Json& job, const RunOptions& options = {});

// What a probe learns of the project open in Resolve.
struct ProbeAnswer {
    std::string project = "?";            // "?" when the script gave none
    std::vector<std::string> timelines;   // empty unless a list of texts
    std::string fps;                      // the project's frame-rate setting as text; may be empty

    // Reads a probe answer; never fails.
    static ProbeAnswer fromResult(const Json& answer);

    friend bool operator==(const ProbeAnswer&, const ProbeAnswer&) = default;
};

// run("probe") with an empty job, read into a ProbeAnswer, given up after
// options.probeTimeLimit. Throws what run throws, and NoAnswer when the time
// has passed.
ProbeAnswer probe(const RunOptions& options = {});

// The answer in the output of one run: the last line that begins with
// "DLMJSON ", read as a JSON object. An object whose "error" is a text
// throws Failure::fromScriptError; no marker line, or one whose JSON is bad
// or not an object, throws Failure::script with the last 400 characters of
// the trimmed output.
Json parseOutput(std::string_view output);

} // namespace kn::ResolveBridge
