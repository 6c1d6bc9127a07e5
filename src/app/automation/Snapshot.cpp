// The automation harness's run: reading the switches, the timed steps of the
// two branches and their pictures. Filling the session from its description
// is in SnapshotSession.cpp.

#include "app/automation/Snapshot.h"

#include <cstdio>
#include <exception>
#include <memory>

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include "app/RootView.h"
#include "app/automation/OffscreenRender.h"
#include "app/automation/SessionDescription.h"
#include "core/io/FileName.h"
#include "core/io/FileUrl.h"
#include "modelkit/DisplayText.h"
#include "session/model/SessionModel.h"
#include "stamp/model/AppModel.h"
#include "stamp/views/ContentView.h"
#include "ui/settings/SettingsView.h"

namespace kn::Snapshot {

namespace {

using Path = std::filesystem::path;

// The session branch.
constexpr int kSetupDelayMs = 1500;
constexpr int kFirstLookMs = 1000;
constexpr int kPollMs = 500;
constexpr int kSessionWidth = 1400;
constexpr int kSessionHeight = 900;
constexpr int kResultHeight = 1500;
// The stamp branch.
constexpr int kAnalysisDelayMs = 2000;
constexpr int kStampPicturesDelayMs = 8000;
constexpr int kMainWidth = 1280;
constexpr int kMainHeight = 880;

// What one run carries from step to step besides the models: the folder of
// the pictures and the code the program is to end with.
struct Run {
    QString folder;
    int exitCode = 0; // the first failure's; 0 while all went well

    void fail(int code)
    {
        if (exitCode == 0)
            exitCode = code;
    }
};
using RunRef = std::shared_ptr<Run>;

// The picture's path: the folder text, "/" and the name joined as they are
// (a folder ending in "/" gives a doubled slash, which the file system takes).
QString picturePath(const QString& folder, const char* name)
{
    return folder + u'/' + QLatin1StringView(name);
}

Path localPath(const QString& text)
{
    return Path(QFile::encodeName(text).toStdString());
}

std::optional<QString> variable(const char* name)
{
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qEnvironmentVariable(name);
}

void complain(const QString& text)
{
    std::fprintf(stderr, "Kestrelon: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

void render(const RunRef& run, QWidget* view, int width, int height, bool fitting, const char* name)
{
    const QString path = picturePath(run->folder, name);
    if (renderOffscreen(view, width, height, fitting, path))
        return;
    complain(QStringLiteral("could not write the picture %1").arg(path));
    run->fail(kPictureNotWritten);
}

void quitApplication(const RunRef& run)
{
    QCoreApplication::exit(run->exitCode);
}

// The polling steps run on the main thread only, where the models live.
template <typename Step>
void onMainActor(Step&& step)
{
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    step();
}

void resultScreen(SessionModel& session, const RunRef& run)
{
    render(run, RootView::makeSessionView(session, nullptr), kSessionWidth, kResultHeight, false,
           "session-result.png");
    quitApplication(run);
}

void awaitResolve(SessionModel& session, AppModel& model, const RunRef& run)
{
    if (session.sending()) {
        QTimer::singleShot(kPollMs, &session, [&session, &model, run] {
            onMainActor([&] { awaitResolve(session, model, run); });
        });
        return;
    }
    for (const LogLine& line : session.log())
        std::fprintf(stdout, "%s\n", line.text.toUtf8().constData());
    std::fflush(stdout);
    resultScreen(session, run);
}

// Saves the timeline where "DLM_SESSION_OUT" asks; a script that asked for it
// hears when it was not written, and why.
void saveTimeline(SessionModel& session, const RunRef& run)
{
    // An empty value names no file (it would become a hidden ".otio" in the
    // current folder), so it asks for nothing, as an unset one does.
    const std::optional<QString> out = variable("DLM_SESSION_OUT");
    if (!out || out->isEmpty())
        return;
    const Path timeline = timelinePath(*out);
    QString why;
    if (!session.result()) {
        why = QStringLiteral("the sync did not finish (%1)").arg(session.message());
    } else {
        session.writeTimeline(*session.result(), timeline, true);
        // The model logs why a save failed, as the last line.
        if (session.savedTo() != normalPath(timeline))
            why = session.log().empty() ? QStringLiteral("it could not be saved") : session.log().back().text;
    }
    if (why.isEmpty())
        return;
    complain(QStringLiteral("the timeline was not written to %1: %2").arg(QFile::decodeName(timeline.c_str()), why));
    run->fail(kTimelineNotWritten);
}

void awaitSession(SessionModel& session, AppModel& model, const RunRef& run)
{
    if (session.phase() == SessionModel::Phase::running) {
        QTimer::singleShot(kPollMs, &session, [&session, &model, run] {
            onMainActor([&] { awaitSession(session, model, run); });
        });
        return;
    }
    saveTimeline(session, run);
    if (variable("DLM_RESOLVE") == QStringLiteral("1") && session.savedTo()) {
        session.sendToResolve(false);
        QTimer::singleShot(kPollMs, &session, [&session, &model, run] {
            onMainActor([&] { awaitResolve(session, model, run); });
        });
        return;
    }
    resultScreen(session, run);
}

void sessionScreens(AppModel& model, SessionModel& session, const RunRef& run)
{
    render(run, RootView::makeSessionView(session, nullptr), kSessionWidth, kSessionHeight, false,
           "session-setup.png");
    if (const std::optional<QString> drop = variable("DLM_DROP")) {
        const DropPreview preview =
            SessionModel::dropPreview(dropPaths(*drop), session.knownAudio(), session.knownFolders());
        render(run, RootView::makeHoveredSessionView(session, preview, nullptr), kSessionWidth, kSessionHeight,
               false, "session-drop.png");
    }
    session.startSync();
    QTimer::singleShot(kFirstLookMs, &session, [&session, &model, run] {
        onMainActor([&] { awaitSession(session, model, run); });
    });
}

void startAnalysis(AppModel& model)
{
    if (!model.clips().empty())
        model.analyze();
}

void stampScreens(AppModel& model, const RunRef& run)
{
    // Whatever state the analysis has reached: the pictures do not wait for it.
    render(run, new ContentView(model), kMainWidth, kMainHeight, false, "main.png");
    render(run, new SettingsView(model.settingsStore()), 0, 0, true, "settings.png");
    quitApplication(run);
}

void runSession(AppModel& model, SessionModel& session, const RunRef& run, const QString& file)
{
    SessionDescription description;
    try {
        description = SessionDescription::load(localPath(file));
    } catch (const std::exception& e) {
        complain(QString::fromUtf8(e.what()));
        QCoreApplication::exit(kBadDescription);
        return;
    }
    if (const std::vector<Path> missing = description.missingPaths(); !missing.empty()) {
        QStringList names;
        for (const Path& path : missing)
            names << u'"' + displayPath(path) + u'"';
        complain(QStringLiteral("the session description %1 names files or folders that do not exist: %2")
                     .arg(displayPath(localPath(file)), names.join(QStringLiteral(", "))));
        QCoreApplication::exit(kBadDescription);
        return;
    }

    // Nothing the harness does is kept in the user's settings, and saving
    // opens no file manager.
    session.setPersist(false);
    session.clear();
    applyDescription(session, description);
    if (variable("DLM_KESTRELON") == QStringLiteral("1"))
        session.setKestrelon(true);
    if (const std::optional<QString> clock = variable("DLM_CLOCK")) {
        if (const std::optional<ClockChoice> choice = clockFromText(*clock, session))
            session.setClock(*choice);
    }

    QTimer::singleShot(kSetupDelayMs, &session, [&model, &session, run] { sessionScreens(model, session, run); });
}

} // namespace

std::optional<QString> pictureFolder()
{
    std::optional<QString> folder = variable("DLM_SNAPSHOT");
    if (folder && folder->isEmpty())
        return std::nullopt;
    return folder;
}

void run(AppModel& model, SessionModel& session)
{
    if (!qEnvironmentVariableIsSet("DLM_SNAPSHOT"))
        return;
    const std::optional<QString> folder = pictureFolder();
    if (!folder) {
        // Set, but to nothing: the script wants pictures and names no place.
        complain(QStringLiteral("DLM_SNAPSHOT is empty: set it to the folder for the pictures"));
        QCoreApplication::exit(kNoPictureFolder);
        return;
    }
    auto state = std::make_shared<Run>();
    state->folder = *folder;
    if (const std::optional<QString> file = variable("DLM_SESSION")) {
        runSession(model, session, state, *file);
        return;
    }
    QTimer::singleShot(kAnalysisDelayMs, &model, [&model] { startAnalysis(model); });
    QTimer::singleShot(kStampPicturesDelayMs, &model, [&model, state] { stampScreens(model, state); });
}

std::filesystem::path timelinePath(const QString& value)
{
    Path path = localPath(value);
    if (lowerExtension(path) != "otio")
        path += ".otio";
    return path;
}

std::vector<std::filesystem::path> dropPaths(const QString& value)
{
    std::vector<Path> paths;
    for (const QString& piece : value.split(u'|', Qt::SkipEmptyParts))
        paths.push_back(localPath(piece));
    return paths;
}

} // namespace kn::Snapshot
