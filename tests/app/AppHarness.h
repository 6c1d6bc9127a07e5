#pragma once

// What the application's tests share: a clean slate of the user's files
// between tests (the test main gives the program one HOME and XDG folders),
// the whole application started in this process with a stand-in for the
// session window, small input files, models held busy, and the real
// `kestrelon` program run as another process.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/Application.h"
#include "session/model/SyncRun.h"
#include "SmallFiles.h"
#include "support/TempDir.h"

class QApplication;

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace kn::test {

namespace fs = std::filesystem;

QString qPath(const fs::path& path);
fs::path home();
// ~/.config/Kestrelon/Kestrelon.conf
fs::path settingsFile();
// ~/.local/state/Kestrelon/activity.log
fs::path activityLog();

// Removes what a test left of the user's files: settings (ours and the
// predecessor's), data, logs, Resolve's folder.
void clearUserFiles();

// The session workflow's stand-in: a plain widget named "SessionView" that
// counts how many were made.
QWidget* makeStandInSessionView(SessionModel& session, QWidget* parent);
int standInSessionViewsMade();

// The whole application in this process, started with `files` as its
// arguments and run until its window is shown and wired.
class RunningApp {
public:
    explicit RunningApp(const std::vector<fs::path>& files = {});
    ~RunningApp();

    Application& app() { return *app_; }
    AppModel& model() { return *app_->model(); }
    SessionModel& session() { return *app_->session(); }
    MainWindow& window() { return *app_->window(); }
    bool started() const { return started_; }

private:
    std::unique_ptr<Application> app_;
    bool started_ = false;
};


// Holds the stamp model in `scanning` until released (its master header read waits).
class HeldScan {
public:
    HeldScan(AppModel& model, const fs::path& folder);
    ~HeldScan();
    void release();

private:
    struct Gate;
    AppModel& model_;
    std::shared_ptr<Gate> gate_;
};

// A session sync that runs until released or cancelled (then it fails as cancelled).
class HeldSync {
public:
    // Adds a tiny shoot to the session and starts the sync; the phase is `running` after.
    HeldSync(SessionModel& session, const fs::path& folder);
    ~HeldSync();
    void release();

private:
    struct Gate;
    SessionModel& session_;
    std::shared_ptr<Gate> gate_;
};

// The real program, as another process of this user, offscreen.
QString kestrelonProgram();
QProcessEnvironment programEnvironment();
// Starts it with these arguments; it has not necessarily started up yet.
std::unique_ptr<QProcess> startKestrelon(const QStringList& arguments);
// Waits for it to end while this process keeps answering (its event loop runs).
bool waitForEnd(QProcess& process, std::chrono::milliseconds timeout = std::chrono::seconds(60));
// Lines of the activity log, when there is one.
std::vector<std::string> activityLines();
bool activityHas(const std::string& text);
// A sanitizer or undefined-behaviour report in a program's error output.
bool hasSanitizerReport(const QByteArray& errors);

// Grabs the widget into <build>/pictures/<name>.png.
QString savePicture(QWidget& widget, const QString& name);

} // namespace kn::test
