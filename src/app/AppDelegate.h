#pragma once

#include <filesystem>
#include <vector>

#include <QObject>
#include <QString>

namespace kn {

class AppModel;
class SessionModel;

// Takes the files the program is asked to open (its own file arguments, and
// those a later start hands over) and gives them to the workflow chosen under
// "mode", keeping them until the window exists.
//
// The application makes one before anything else and sets both models when
// its window is first shown; from then on every list is routed at once, in a
// step of its own on the main thread. The models are the application's: the
// delegate only refers to them, and goes first at quit. Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    using Path = std::filesystem::path;

    explicit AppDelegate(QObject* parent = nullptr);

    AppModel* model() const { return model_; }
    SessionModel* session() const { return session_; }
    // Both at once, when the window is shown (the application hands over
    // pending() right after).
    void setModels(AppModel& model, SessionModel& session);

    // Files that came before the window was shown, in arrival order.
    const std::vector<Path>& pending() const { return pending_; }
    // Empties pending(), giving what it held.
    std::vector<Path> takePending();

    // With both models set: routes the list in a queued step and returns
    // (later lists run after earlier ones). Without them: appends it to pending().
    void openURLs(const std::vector<Path>& urls);

    // Hands the whole list to one workflow, chosen by "mode" as it is stored
    // now: the session (0 or absent) or the stamp workflow, as camera clips
    // (which still sorts WAV files into its master audio itself). Paths that
    // name nothing by now (moved, renamed or deleted since they were chosen
    // in the file manager) are named in that workflow's log first, where the
    // user sees what the intake passed over.
    static void routeOpenedURLs(const std::vector<Path>& urls, AppModel& model, SessionModel& session);

    // The paths of `urls` that name nothing: no file or folder has the name,
    // or it is a link to nothing. A path that cannot be looked at (a folder
    // above it may not be entered) is not among them.
    static std::vector<Path> missingPaths(const std::vector<Path>& urls);
    // For the user, on standard error, about one of them:
    // "/shoot/A001.mov does not exist, so Kestrelon cannot open it."
    static QString missingText(const Path& path);
    // For the log, about all of them, naming the first few:
    // "Skipped 2 path(s) that do not exist: /shoot/A001.mov, /shoot/A002.mov"
    static QString missingLogText(const std::vector<Path>& missing);

    // Closing the program's one window quits it.
    static constexpr bool quitsWhenLastWindowCloses() { return true; }

private:
    AppModel* model_ = nullptr;
    SessionModel* session_ = nullptr;
    std::vector<Path> pending_;
};

} // namespace kn
