/*
 * Builds the program's main window: a RootView over both models as its content, with File and Help
 * menus whose actions call a model, the shared update checker or the window itself. The window
 * only refers to the models, so they must outlive it; Application resets the window before either
 * of them. A later start of the program reaches the window through bringToFront.
 */
#include "app/MainWindow.h"

#include <utility>

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QApplication>

#include "app/Updates.h"
#include "session/model/SessionModel.h"
#include "stamp/model/AppModel.h"
#include "ui/style/BigButton.h"
#include "ui/style/Palette.h"
#include "ui/widgets/Alert.h"

namespace kn {

MainWindow::MainWindow(AppModel& model, SessionModel& session, RootView::SessionViewFactory makeSessionView,
                       QWidget* parent)
    : QMainWindow(parent), model_(model), session_(session)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(title());

    root_ = new RootView(model_, session_, std::move(makeSessionView), this);
    // The least room both workflows' views are laid out for; the window's own
    // minimum follows from it.
    root_->setMinimumSize(kMinimumWidth, kMinimumHeight);
    // QMainWindow takes ownership of its central widget, so nothing here deletes root_.
    setCentralWidget(root_);

    // The menus come before the resize because the menu bar's height hint depends on its entries;
    // measured empty, it could leave the content short of its height.
    buildMenus();
    // The content, not the window, is 1280 × 880: the menu bar comes on top.
    resize(kDefaultWidth, kDefaultHeight + menuBar()->sizeHint().height());
}

void MainWindow::buildMenus()
{
    fileMenu_ = menuBar()->addMenu(tr("&File"));
    fileMenu_->setObjectName(QStringLiteral("File"));
    helpMenu_ = menuBar()->addMenu(tr("&Help"));
    helpMenu_->setObjectName(QStringLiteral("Help"));

    // The object name stays untranslated, so an action can be found by it in any language, while
    // the text goes through tr(). An empty key sequence leaves the action without a shortcut.
    const auto add = [this](QMenu* menu, const char* name, const QString& text, const QKeySequence& keys) {
        auto* action = menu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(keys);
        return action;
    };

    // Each reaches its own model, whatever the window shows and whatever
    // either workflow is doing.
    QAction* toSession = add(fileMenu_, "File.addToSession", tr("Add to Session…"),
                             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    connect(toSession, &QAction::triggered, this, [this] { session_.chooseFiles(); });
    QAction* masters = add(fileMenu_, "File.addMasterAudio", tr("Add Master Audio…"),
                           QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    // The flag picks the kind of file: true asks for master audio, false for camera clips.
    connect(masters, &QAction::triggered, this, [this] { model_.chooseFiles(true); });
    QAction* clips =
        add(fileMenu_, "File.addCameraClips", tr("Add Camera Clips…"), QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(clips, &QAction::triggered, this, [this] { model_.chooseFiles(false); });
    fileMenu_->addSeparator();
    QAction* quit = add(fileMenu_, "File.quit", tr("&Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);
    // Closing the one window is what quits the program.
    connect(quit, &QAction::triggered, this, &QWidget::close);

    QAction* about = add(helpMenu_, "Help.about", tr("&About Kestrelon"), {});
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, [this] { showAbout(); });
    QAction* updates = add(helpMenu_, "Help.checkForUpdates", tr("Check for Updates…"), {});
    connect(updates, &QAction::triggered, this, [] { Updates::shared().checkForUpdates(); });
}

void MainWindow::showAbout()
{
    // In the window's own alert look, as its other questions and notices are.
    constexpr int kIconSide = 56;
    Alert about(title(),
                tr("Version %1\n\nSyncs camera clips with sound-recorder audio by their waveforms and timecode, "
                   "builds the synced timeline for DaVinci Resolve, and stamps start timecode into camera files.")
                    .arg(Updates::currentVersion()),
                QApplication::windowIcon().pixmap(QSize(kIconSide, kIconSide), devicePixelRatioF()), this);
    about.setObjectName(QStringLiteral("aboutAlert"));
    about.setWindowTitle(tr("About Kestrelon"));
    about.setWindowModality(Qt::WindowModal);
    BigButton* ok = about.addConfirmButton(tr("OK"), Palette::amber());
    ok->setObjectName(QStringLiteral("aboutAlert.ok"));
    about.setDefaultButton(ok);
    // Runs a nested event loop and returns once the alert is closed, which is why it can live on
    // the stack.
    about.exec();
}

void MainWindow::bringToFront()
{
    // Clears only the minimized bit, so a window that was maximized before it was minimized comes
    // back maximized, not at its normal size.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    // Raising only changes the stacking order; keyboard focus has to be asked for separately, and
    // the desktop may decline it.
    activateWindow();
}

} // namespace kn
