#include "app/Application.h"

#include <cstdio>
#include <utility>
#include <vector>

#include <QApplication>
#include <QDesktopServices>
#include <QIcon>
#include <QPointer>
#include <QSettings>
#include <QTimer>

#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "app/Migration.h"
#include "app/QuitSignals.h"
#include "app/QuitWatchdog.h"
#include "app/SessionDesktopPanels.h"
#include "app/SingleInstance.h"
#include "app/StartRefusal.h"
#include "app/Updates.h"
#include "core/io/ParallelWorkers.h"
#include "modelkit/ActivityLog.h"
#include "modelkit/SettingsStore.h"
#include "session/model/SessionModel.h"
#include "session/resolve/ResolveHandoff.h"
#include "session/sync/MixFolder.h"
#include "stamp/model/AppModel.h"
#include "stamp/views/DesktopPanels.h"
#include "ui/style/AppStyle.h"
#include "ui/style/BigButton.h"
#include "ui/style/Palette.h"
#include "ui/widgets/Alert.h"

// The program's icon is compiled into the static ui library; its resources are
// registered by hand, outside any namespace.
static void registerIconResources()
{
    Q_INIT_RESOURCE(appicon);
}

namespace kn {

namespace {

// Tells the user what a look for updates found, in the window's own alert
// look, without holding up the window: the alert closes itself. A new version
// comes with a button to its page.
void showUpdateNotice(QWidget* window, const Updates::Notice& notice)
{
    // The link comes from the feed: only a web page is opened, never a local
    // file or another program's address.
    const QUrl link = notice.link;
    const bool webPage = link.isValid() && (link.scheme() == u"https" || link.scheme() == u"http");
    const bool offersPage = notice.kind == Updates::Notice::Kind::newVersion && webPage;
    constexpr int kIconSide = 56;
    const qreal ratio = window ? window->devicePixelRatioF() : qApp->devicePixelRatio();
    auto* alert = new Alert(notice.text, offersPage ? link.toString() : QString(),
                            QApplication::windowIcon().pixmap(QSize(kIconSide, kIconSide), ratio), window);
    alert->setObjectName(QStringLiteral("updateNotice"));
    alert->setWindowTitle(QObject::tr("Software Update"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    if (offersPage) {
        BigButton* later = alert->addCancelButton(QObject::tr("Later"));
        later->setObjectName(QStringLiteral("updateNotice.later"));
        BigButton* open = alert->addConfirmButton(QObject::tr("Open Page"), Palette::amber());
        open->setObjectName(QStringLiteral("updateNotice.openPage"));
        alert->setDefaultButton(open);
        QObject::connect(alert, &QDialog::accepted, alert, [link] { QDesktopServices::openUrl(link); });
    } else {
        BigButton* ok = alert->addConfirmButton(QObject::tr("OK"), Palette::amber());
        ok->setObjectName(QStringLiteral("updateNotice.ok"));
        alert->setDefaultButton(ok);
    }
    alert->open();
}

} // namespace

Application::Application(QApplication& app) : Application(app, Options()) {}

Application::Application(QApplication& app, Options options)
    : options_(std::move(options)), delegate_(std::make_unique<AppDelegate>())
{
    // The settings of both models, the migration and "mode" are the default
    // QSettings of these names (~/.config/Kestrelon/Kestrelon.conf).
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrelon"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestrelon"));
    QCoreApplication::setApplicationVersion(Updates::currentVersion());
    // Ties the window to kestrelon.desktop (its icon and name on the desktop).
    QGuiApplication::setDesktopFileName(QStringLiteral("kestrelon"));
    registerIconResources();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/AppIcon.svg")));
    QGuiApplication::setQuitOnLastWindowClosed(AppDelegate::quitsWhenLastWindowCloses());
    applyAppStyle(app);
    if (!options_.sessionView)
        options_.sessionView = &RootView::makeSessionView;
}

Application::~Application()
{
    shutDown();
}

bool Application::harnessRequested()
{
    // Set to nothing it is asked for all the same, and refuses to run: a
    // script that set it must not be left with an ordinary window that never ends.
    return qEnvironmentVariableIsSet("DLM_SNAPSHOT");
}

std::optional<int> Application::start(const QByteArrayList& arguments)
{
    QByteArrayList notLocal;
    const std::vector<std::filesystem::path> files = SingleInstance::openedPaths(arguments.mid(1), &notLocal);
    for (const QByteArray& argument : notLocal)
        std::fprintf(stderr, "%s\n", qUtf8Printable(SingleInstance::notLocalText(argument)));
    // Missing paths still go with the rest: the program that takes them
    // names them in its log, where a user who opened them from the file
    // manager looks (no one reads this start's standard error there).
    const std::vector<std::filesystem::path> missing = AppDelegate::missingPaths(files);
    for (const std::filesystem::path& path : missing)
        std::fprintf(stderr, "%s\n", qUtf8Printable(AppDelegate::missingText(path)));

    // One program at a time per user, so two never write the undo journal at
    // once. The harness runs on its own.
    if (!harnessRequested()) {
        instance_ = std::make_unique<SingleInstance>();
        switch (instance_->start(files)) {
        case SingleInstance::Role::handedOver:
            // What was left out or cannot be opened was not taken: a script
            // must not think it was.
            return notLocal.isEmpty() && missing.empty() ? 0 : 1;
        case SingleInstance::Role::unavailable:
            StartRefusal::tell(instance_->failureText());
            return 1;
        case SingleInstance::Role::first:
            connect(instance_.get(), &SingleInstance::filesOpened, this,
                    [this](const std::vector<std::filesystem::path>& opened) { filesOpened(opened); });
            break;
        }
    }

    // Mixdowns of syncs that an earlier start could not clean up (it was
    // killed mid-run) would fill the temporary folder one recording at a
    // time. A folder a running program still uses is locked and stays.
    removeStaleMixFolders();
    // While the process has room for their stacks (see startParallelWorkers).
    startParallelWorkers();
    // Before either model exists, so both read the taken-over settings.
    Migration::migrateFromDallowmere();
    // Whether the script is in place afterwards is not looked at: the send
    // to Resolve puts it there again when it needs it.
    ResolveBridge::installMenuScript();
    Updates::shared();

    // The program's own files wait like any that come before the window.
    delegate_->openURLs(files);

    buildWindow();
    // Said once, where the user looks: later starts fail on their own.
    if (instance_ && !instance_->isListening())
        model_->log(SingleInstance::unreachableText(), Issue::Severity::warning);
    // From the event loop, so that whatever it starts (a quit included) runs
    // as it would once the program is going.
    QTimer::singleShot(0, this, [this] { windowAppeared(); });
    return std::nullopt;
}

void Application::buildWindow()
{
    // The settings and the log both workflows share first: each model and
    // each settings sheet is handed them, so neither workflow reaches the other.
    settings_ = std::make_unique<SettingsStore>();
    activityLog_ = std::make_unique<ActivityLog>();
    model_ = std::make_unique<AppModel>(*settings_, *activityLog_);
    session_ = std::make_unique<SessionModel>(*settings_, *activityLog_);
    window_ = std::make_unique<MainWindow>(*model_, *session_, options_.sessionView);
    useDesktopPanels(*model_, window_.get());
    useSessionDesktopPanels(*session_, window_.get());
    Updates::shared().setTellUser(
        [window = QPointer<QWidget>(window_.get())](const Updates::Notice& notice) { showUpdateNotice(window, notice); });
    window_->show();
}

void Application::windowAppeared()
{
    delegate_->setModels(*model_, *session_);
    // Files that came before the window go as one list, by "mode" as it is now.
    if (std::vector<std::filesystem::path> pending = delegate_->takePending(); !pending.empty())
        AppDelegate::routeOpenedURLs(pending, *model_, *session_);
    // The automation harness starts here, last, and only when asked for.
    if (harnessRequested() && options_.harness)
        options_.harness(*model_, *session_);
    emit windowShown();
}

void Application::filesOpened(const std::vector<std::filesystem::path>& files)
{
    // A later start without files only asks for the window.
    if (!files.empty())
        delegate_->openURLs(files);
    if (window_)
        window_->bringToFront();
}

int Application::exec()
{
    QuitSignals quitSignals;
    connect(&quitSignals, &QuitSignals::quitRequested, qApp, [] { QCoreApplication::quit(); });
    const int code = QApplication::exec();
    shutDown();
    return code;
}

void Application::shutDown()
{
    if (std::exchange(ended_, true))
        return;
    // The update checks outlive the window: what they find from now on goes
    // to the log, not to a window that is gone (nor, without a parent, to a
    // box of its own).
    if (window_)
        Updates::shared().setTellUser({});
    // The views first: they refer to the models. The delegate goes with them,
    // so no open request is routed into a model that is going.
    window_.reset();
    delegate_.reset();
    QSettings().sync();

    // A stamping run is let finish however long it takes, so no file is left
    // mid-write; anything else that will not stop is left behind.
    const bool stamping = model_ && model_->phase() == AppModel::Phase::stamping;
    // Its own end never comes (the model goes first), so the log says here
    // that the sync did not finish.
    if (session_ && session_->phase() == SessionModel::Phase::running)
        session_->appendLog(QStringLiteral("Sync stopped: Kestrelon quit while it ran"), Issue::Severity::error);
    {
        const QuitWatchdog watchdog(stamping ? std::nullopt : std::optional(options_.quitPatience));
        if (session_)
            session_->cancelSync();
        session_.reset();
        model_.reset();
    }
    activityLog_.reset();
    settings_.reset();
    QSettings().sync();
    // Last: from here a later start may run the workflows.
    instance_.reset();
    std::fflush(nullptr);
}

} // namespace kn
