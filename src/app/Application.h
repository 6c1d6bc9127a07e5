#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QByteArrayList>
#include <QObject>

#include "app/RootView.h"

class QApplication;

namespace kn {

class ActivityLog;
class AppDelegate;
class AppModel;
class MainWindow;
class SessionModel;
class SettingsStore;
class SingleInstance;

// The program as a whole: the start-up steps in their order, the two view
// models (made once, kept for the whole run), the one window, the wiring done
// when the window is first shown, and the orderly end.
//
// Start-up (start()), all on the main thread:
//   1. the QApplication (the caller's) with the program's names, look and icon;
//      the delegate, with no models and nothing pending;
//   2. one program per user: a later start hands its files to the running one
//      and ends (the automation harness runs on its own);
//   3. the predecessor's settings and folders are taken over, before either
//      model reads its settings;
//   4. the menu script is put in DaVinci Resolve's Scripts folder, when Resolve
//      has run for this user;
//   5. the update checks start;
//   6. the program's own file arguments wait in the delegate;
//   7. the models, AppModel first, then the window with the root view, shown.
// Then, from the event loop (so a quit from inside it works), windowAppeared:
// the delegate gets the models, the session model the stamp model, the files
// that waited go to the workflow chosen under "mode", and the automation
// harness starts when "DLM_SNAPSHOT" is set.
//
// Quitting (closing the window, File ▸ Quit, or SIGTERM/SIGINT/SIGHUP) ends
// the event loop; exec() then closes the window, cancels both models' runs
// and waits for their workers (bounded, except while stamping), syncs the
// settings and flushes the output. The single-instance lock is let go last,
// so no later start runs while this one still writes.
class Application : public QObject {
    Q_OBJECT
public:
    using Harness = std::function<void(AppModel& model, SessionModel& session)>;

    struct Options {
        // Makes the session workflow's view (tests give a stand-in).
        RootView::SessionViewFactory sessionView;
        // The automation harness: called last when the window is shown, with
        // both models, only when harnessRequested().
        Harness harness;
        // How long quitting waits for the models' workers.
        std::chrono::milliseconds quitPatience = std::chrono::seconds(20);
    };

    explicit Application(QApplication& app);
    Application(QApplication& app, Options options);
    ~Application() override;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Start-up steps 2 to 7 for the program's arguments (the program first),
    // as the bytes the system gave them: a file's name need not be UTF-8.
    // An exit code when this process is to end now (its files were all
    // handed over: 0; some were left out or do not exist, or no single
    // program could be had or reached: 1, said on standard error and, when
    // the program could not be had or reached and someone can answer it, in
    // an alert), else none.
    std::optional<int> start(const QByteArrayList& arguments);

    // Runs the event loop until the program quits, then ends it in order.
    int exec();

    // The orderly end on its own; runs once (exec and the destructor call it).
    void shutDown();

    // "DLM_SNAPSHOT" is set (an empty value too: the harness then refuses).
    static bool harnessRequested();

    AppDelegate& delegate() { return *delegate_; }
    AppModel* model() const { return model_.get(); }
    SessionModel* session() const { return session_.get(); }
    MainWindow* window() const { return window_.get(); }

Q_SIGNALS:
    // The window is shown and wired, the waiting files handed over and the
    // harness started.
    void windowShown();

private:
    void buildWindow();
    void windowAppeared();
    void filesOpened(const std::vector<std::filesystem::path>& files);

    Options options_;
    std::unique_ptr<AppDelegate> delegate_;
    std::unique_ptr<SingleInstance> instance_;
    // What both workflows share: made before their models, gone after them.
    std::unique_ptr<SettingsStore> settings_;
    std::unique_ptr<ActivityLog> activityLog_;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<SessionModel> session_;
    std::unique_ptr<MainWindow> window_;
    bool ended_ = false;
};

} // namespace kn
