// The automation harness's run: reading the switches, the timed steps of the
// two branches and their pictures. Filling the session from its description
// is in SnapshotSession.cpp.

#include "app/automation/Snapshot.h"

#include <cstdio>
#include <exception>

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QTimer>

#include "app/automation/OffscreenRender.h"
#include "app/automation/SessionDescription.h"
#include "core/io/FileName.h"
#include "session/model/SessionModel.h"
#include "session/views/RootView.h"
#include "stamp/AppModel.h"
#include "stamp/ContentView.h"
#include "stamp/SettingsView.h"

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

void render(QWidget* view, int width, int height, bool fitting, const QString& path)
{
    if (!renderOffscreen(view, width, height, fitting, path))
        std::fprintf(stderr, "Kestrelon: could not write the picture %s\n", QFile::encodeName(path).constData());
}

void quitApplication()
{
    QCoreApplication::quit();
}

// The polling steps run on the main thread only, where the models live.
template <typename Step>
void onMainActor(Step&& step)
{
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    step();
}

void resultScreen(AppModel& model, SessionModel& session, const QString& folder)
{
    render(RootView::makeSessionView(model, session, nullptr), kSessionWidth, kResultHeight, false,
           picturePath(folder, "session-result.png"));
    quitApplication();
}

void awaitResolve(SessionModel& session, AppModel& model, const QString& folder)
{
    if (session.sending()) {
        QTimer::singleShot(kPollMs, &session, [&session, &model, folder] {
            onMainActor([&] { awaitResolve(session, model, folder); });
        });
        return;
    }
    for (const LogLine& line : session.log())
        std::fprintf(stdout, "%s\n", line.text.toUtf8().constData());
    std::fflush(stdout);
    resultScreen(model, session, folder);
}

void awaitSession(SessionModel& session, AppModel& model, const QString& folder)
{
    if (session.phase() == SessionModel::Phase::running) {
        QTimer::singleShot(kPollMs, &session, [&session, &model, folder] {
            onMainActor([&] { awaitSession(session, model, folder); });
        });
        return;
    }
    // An empty value names no file (it would become a hidden ".otio" in the
    // current folder), so it saves nothing, as an unset one does.
    const std::optional<QString> out = variable("DLM_SESSION_OUT");
    if (out && !out->isEmpty() && session.result())
        session.writeTimeline(*session.result(), timelinePath(*out), true);
    if (variable("DLM_RESOLVE") == QStringLiteral("1") && session.savedTo()) {
        session.sendToResolve(false);
        QTimer::singleShot(kPollMs, &session, [&session, &model, folder] {
            onMainActor([&] { awaitResolve(session, model, folder); });
        });
        return;
    }
    resultScreen(model, session, folder);
}

void sessionScreens(AppModel& model, SessionModel& session, const QString& folder)
{
    render(RootView::makeSessionView(model, session, nullptr), kSessionWidth, kSessionHeight, false,
           picturePath(folder, "session-setup.png"));
    if (const std::optional<QString> drop = variable("DLM_DROP")) {
        const DropPreview preview =
            SessionModel::dropPreview(dropPaths(*drop), session.knownAudio(), session.knownFolders());
        render(RootView::makeHoveredSessionView(model, session, preview, nullptr), kSessionWidth, kSessionHeight,
               false, picturePath(folder, "session-drop.png"));
    }
    session.startSync();
    QTimer::singleShot(kFirstLookMs, &session, [&session, &model, folder] {
        onMainActor([&] { awaitSession(session, model, folder); });
    });
}

void startAnalysis(AppModel& model)
{
    if (!model.clips().empty())
        model.analyze();
}

void stampScreens(AppModel& model, const QString& folder)
{
    // Whatever state the analysis has reached: the pictures do not wait for it.
    render(new ContentView(model), kMainWidth, kMainHeight, false, picturePath(folder, "main.png"));
    render(new SettingsView(model), 0, 0, true, picturePath(folder, "settings.png"));
    quitApplication();
}

void runSession(AppModel& model, SessionModel& session, const QString& folder, const QString& file)
{
    SessionDescription description;
    try {
        description = SessionDescription::load(localPath(file));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Kestrelon: %s\n", e.what());
        std::fflush(stderr);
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

    QTimer::singleShot(kSetupDelayMs, &session,
                       [&model, &session, folder] { sessionScreens(model, session, folder); });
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
    const std::optional<QString> folder = pictureFolder();
    if (!folder)
        return;
    if (const std::optional<QString> file = variable("DLM_SESSION")) {
        runSession(model, session, *folder, *file);
        return;
    }
    QTimer::singleShot(kAnalysisDelayMs, &model, [&model] { startAnalysis(model); });
    QTimer::singleShot(kStampPicturesDelayMs, &model, [&model, folder = *folder] { stampScreens(model, folder); });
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
