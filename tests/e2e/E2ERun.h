#pragma once

// Runs the real `kestrelon` the way a script drives the automation harness:
// offscreen, in HOME and XDG folders of its own (nothing of this user's is
// read or written), with the harness's variables, and collects what it
// printed, its exit code and its files.
//
//     kn::test::HarnessRun run({{"DLM_SESSION", shoot.description()}});
//     run.start();
//     ASSERT_TRUE(run.finish());
//     // run.picture("session-setup.png"), run.out(), run.activityLog()

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QProcess>
#include <QString>
#include <QStringList>

#include "support/TempDir.h"

namespace kn::test {

namespace fs = std::filesystem;

// The short shoot made for these tests (by the e2e_shoot step, or here when
// it is missing): <folder>/session.json, Sound/T001.WAV, CamA, CamB.
struct E2EShoot {
    fs::path folder;
    fs::path description() const { return folder / "session.json"; }
    fs::path recorder() const { return folder / "Sound" / "T001.WAV"; }
    fs::path camera(const std::string& name) const { return folder / name; }
    // Every file below the folder except the description and the truth.
    std::vector<fs::path> mediaFiles() const;
};
const E2EShoot& e2eShoot();

class HarnessRun {
public:
    // `variables`: added to (or, with an empty optional, removed from) the
    // environment. "DLM_SNAPSHOT" is the run's own picture folder unless given.
    explicit HarnessRun(std::map<std::string, std::optional<std::string>> variables = {},
                        QStringList arguments = {});
    ~HarnessRun();

    // Folders of the run, made before it starts.
    const fs::path& home() const { return home_; }
    fs::path pictures() const { return dir_.path() / "pictures"; }
    fs::path folder() const { return dir_.path(); }
    fs::path settingsFile() const;  // ~/.config/Kestrelon/Kestrelon.conf
    fs::path activityLogFile() const; // ~/.local/state/Kestrelon/activity.log
    fs::path handoffFolder() const; // ~/.local/share/Kestrelon/Resolve

    void start();
    // Asks the program to end, as the desktop does (SIGTERM).
    void terminate();
    // Waits for the end; false when it did not end within the limit (it is killed).
    bool finish(int timeoutMs = 90000);

    int exitCode() const { return exitCode_; }
    bool crashed() const { return crashed_; }
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }
    std::string activityLog() const;
    fs::path picture(const std::string& name) const { return pictures() / name; }
    // Copies a picture into <build>/pictures/e2e/<prefix>-<name> to be looked at.
    void keepPicture(const std::string& name, const std::string& prefix) const;

private:
    TempDir dir_;
    fs::path home_;
    std::unique_ptr<QProcess> process_;
    std::map<std::string, std::optional<std::string>> variables_;
    QStringList arguments_;
    int exitCode_ = -1;
    bool crashed_ = false;
    std::string out_;
    std::string err_;
};

// The lines of a text that start with `prefix` (leading spaces ignored).
std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix);
bool contains(const std::string& text, const std::string& part);

} // namespace kn::test
