/*
 * Launches the real program as a child process inside a temporary folder and gathers what it
 * leaves, and hands out one generated shoot shared by the tests. A run is constructed, started,
 * then finished: start() builds the environment and launches, and finish() waits and fills the
 * output, exit code and crash flag that the accessors return, which hold their initial values
 * until then. The paths are computed below the run's own home, so a test can place settings there
 * before start() and read the logs afterwards.
 */
#include "E2ERun.h"

#include <algorithm>
#include <mutex>
#include <sstream>

#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include "support/Process.h"

namespace kn::test {

std::vector<fs::path> E2EShoot::mediaFiles() const
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().filename() != "session.json"
            && entry.path().filename() != "truth.txt")
            files.push_back(entry.path());
    // The directory iterator promises no order, so the list is sorted to be the same on each call.
    std::sort(files.begin(), files.end());
    return files;
}

const E2EShoot& e2eShoot()
{
    static E2EShoot shoot;
    static std::once_flag made;
    // One shoot serves the whole process. An existing session.json stands for a complete shoot,
    // and a throw in here leaves the flag unset, so the next caller tries again.
    std::call_once(made, [] {
        shoot.folder = KN_E2E_SHOOT;
        // Run on their own (not through CTest), the tests make the shoot themselves.
        if (!fs::exists(shoot.description()))
            runOrFail({KN_DEMO_SHOOT, shoot.folder.string(), "--short"});
    });
    return shoot;
}

// dir_ is declared before home_, so its path is ready when home_ is derived from it.
HarnessRun::HarnessRun(std::map<std::string, std::optional<std::string>> variables, QStringList arguments)
    : home_(dir_.path() / "home"), variables_(std::move(variables)), arguments_(std::move(arguments))
{
    fs::create_directories(home_);
    fs::create_directories(pictures());
}

HarnessRun::~HarnessRun()
{
    // A test that leaves early still ends its child here, before dir_ is destroyed.
    if (process_ && process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(5000);
    }
}

fs::path HarnessRun::settingsFile() const
{
    return home_ / ".config" / "Kestrelon" / "Kestrelon.conf";
}

fs::path HarnessRun::activityLogFile() const
{
    return home_ / ".local" / "state" / "Kestrelon" / "activity.log";
}

fs::path HarnessRun::handoffFolder() const
{
    return home_ / ".local" / "share" / "Kestrelon" / "Resolve";
}

void HarnessRun::start()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const auto set = [&](const char* name, const fs::path& value) {
        environment.insert(QString::fromLatin1(name), QString::fromStdString(value.string()));
    };
    set("HOME", home_);
    set("XDG_CONFIG_HOME", home_ / ".config");
    set("XDG_DATA_HOME", home_ / ".local" / "share");
    set("XDG_STATE_HOME", home_ / ".local" / "state");
    set("XDG_CACHE_HOME", home_ / ".cache");
    // Qt wants the runtime folder to be the user's alone.
    const fs::path runtime = dir_.path() / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    set("XDG_RUNTIME_DIR", runtime);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A switch set in the developer's own shell would otherwise reach the child and change the
    // run.
    for (const char* name : {"DLM_SESSION", "DLM_KESTRELON", "DLM_CLOCK", "DLM_DROP", "DLM_SESSION_OUT",
                             "DLM_RESOLVE", "QV_UPDATE_FEED", "RESOLVE_SCRIPT_API"})
        environment.remove(QString::fromLatin1(name));
    set("DLM_SNAPSHOT", pictures());
    // Applied last so that a test's value wins, even over DLM_SNAPSHOT. An empty string sets the
    // variable to nothing; nullopt removes it.
    for (const auto& [name, value] : variables_) {
        if (value)
            environment.insert(QString::fromStdString(name), QString::fromStdString(*value));
        else
            environment.remove(QString::fromStdString(name));
    }
    process_ = std::make_unique<QProcess>();
    process_->setProcessEnvironment(environment);
    process_->setWorkingDirectory(QString::fromStdString(dir_.path().string()));
    // Does not wait, so several runs can go side by side; a program that fails to start shows up
    // in finish().
    process_->start(QStringLiteral(KN_KESTRELON), arguments_);
}

void HarnessRun::terminate()
{
    if (process_)
        process_->terminate();
}

bool HarnessRun::finish(int timeoutMs)
{
    if (!process_ || !process_->waitForStarted(10000))
        return false;
    const bool ended = process_->waitForFinished(timeoutMs);
    if (!ended) {
        process_->kill();
        process_->waitForFinished(5000);
    }
    // A run killed above still hands over what it had printed.
    out_ = process_->readAllStandardOutput().toStdString();
    err_ = process_->readAllStandardError().toStdString();
    crashed_ = process_->exitStatus() == QProcess::CrashExit;
    exitCode_ = process_->exitCode();
    return ended;
}

std::string HarnessRun::activityLog() const
{
    return fs::exists(activityLogFile()) ? readAll(activityLogFile()) : std::string();
}

void HarnessRun::keepPicture(const std::string& name, const std::string& prefix) const
{
    const fs::path kept = fs::path(KN_PICTURE_DIR) / (prefix + "-" + name);
    fs::create_directories(kept.parent_path());
    std::error_code ignored;
    fs::copy_file(picture(name), kept, fs::copy_options::overwrite_existing, ignored);
}

std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // A blank line gives npos and is skipped, so an empty prefix finds each non-blank line.
        // For "  Timeline 25 fps" first is 2, and the line is returned without its indent.
        const size_t first = line.find_first_not_of(' ');
        if (first != std::string::npos && line.compare(first, prefix.size(), prefix) == 0)
            found.push_back(line.substr(first));
    }
    return found;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace kn::test
