// Runs the whole application as the program does, starts a run once the
// window is shown, and quits while it runs, the way a user or the desktop
// would:
//   app_quit_helper analysis <files...>  stamp workflow: analyse, then File ▸ Quit
//   app_quit_helper sync <files...>      session workflow: sync, then SIGTERM
//   app_quit_helper stuck <files...>     the same with a sync that never stops
//                                        and a patience of 0.3 s at quit
// Prints "analyzing" or "running" the moment the run is under way, then
// quits at once; the exit status is the program's.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QTimer>

#include "app/Application.h"
#include "app/MainWindow.h"
#include "session/model/SessionModel.h"
#include "session/model/SyncRun.h"
#include "stamp/model/AppModel.h"

namespace {

void say(const char* word)
{
    std::printf("%s\n", word);
    std::fflush(stdout);
}

// A sync that pays no heed to cancelling: its worker never comes back.
class StuckSync : public kn::SyncRun {
public:
    kn::SessionResult run() override
    {
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    void cancel() override {}
};

} // namespace

int main(int argc, char** argv)
{
    QApplication qtApp(argc, argv);
    QByteArrayList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    if (arguments.size() < 3)
        return 2;
    const QByteArray mode = arguments.takeAt(1);
    const bool analysis = mode == "analysis";
    const bool stuck = mode == "stuck";

    kn::Application::Options options;
    if (stuck)
        options.quitPatience = std::chrono::milliseconds(300);
    kn::Application app(qtApp, options);
    kn::RootView::storeMode(analysis ? kn::RootView::kStampMode : kn::RootView::kSessionMode);
    if (const std::optional<int> code = app.start(arguments))
        return *code;

    kn::AppModel& model = *app.model();
    kn::SessionModel& session = *app.session();
    if (stuck)
        session.setSyncFactory([](kn::SyncSetup) { return std::make_shared<StuckSync>(); });
    bool started = false;
    // Starts the run as soon as the added files allow it, and quits while it
    // runs: the run is checked right after its start, before it could end.
    const auto step = [&] {
        if (started)
            return;
        if (analysis && !model.isBusy() && !model.isProbing() && !model.masterURLs().empty()
            && !model.clips().empty()) {
            started = true;
            model.analyze();
            if (model.phase() != kn::AppModel::Phase::analyzing) {
                say("not started");
                QCoreApplication::exit(4);
                return;
            }
            say("analyzing");
            app.window()->findChild<QAction*>(QStringLiteral("File.quit"))->trigger();
        } else if (!analysis && session.canSync()) {
            started = true;
            session.startSync();
            if (session.phase() != kn::SessionModel::Phase::running) {
                say("not started");
                QCoreApplication::exit(4);
                return;
            }
            say("running");
            std::raise(SIGTERM);
        }
    };
    QObject::connect(&app, &kn::Application::windowShown, &app, step);
    QObject::connect(&model, &kn::AppModel::phaseChanged, &app, step, Qt::QueuedConnection);
    QObject::connect(&model, &kn::AppModel::clipsChanged, &app, step, Qt::QueuedConnection);
    // The probes' end is logged ("Camera: ... added"); an analysis asked for
    // before it would wait for the probes.
    QObject::connect(&model, &kn::AppModel::logChanged, &app, step, Qt::QueuedConnection);
    QObject::connect(&session, &kn::SessionModel::phaseChanged, &app, step, Qt::QueuedConnection);
    QObject::connect(&session, &kn::SessionModel::camerasChanged, &app, step, Qt::QueuedConnection);
    QTimer::singleShot(60'000, &app, [] {
        say("timeout");
        QCoreApplication::exit(3);
    });
    return app.exec();
}
