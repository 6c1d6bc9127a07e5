#pragma once

#include <QMainWindow>

#include "app/RootView.h"

class QAction;
class QMenu;

namespace kn {

class AppModel;
class SessionModel;

// The program's one window: "Kestrelon for DaVinci Resolve", its content the
// root view with both workflows, 1280 × 880 at first and never smaller than
// 1100 × 760, under a menu bar of two menus:
//
//   File: Add to Session… (Ctrl+Shift+A), Add Master Audio… (Ctrl+Shift+O),
//         Add Camera Clips… (Ctrl+O), Quit (Ctrl+Q)
//   Help: About Kestrelon, Check for Updates…
//
// The add commands reach their model directly, whichever workflow is shown,
// and every item is always enabled. Closing the window quits the program.
// The models are the application's; the window only refers to them.
// Main thread only.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kDefaultWidth = 1280;
    static constexpr int kDefaultHeight = 880;
    static constexpr int kMinimumWidth = 1100;
    static constexpr int kMinimumHeight = 760;

    MainWindow(AppModel& model, SessionModel& session, RootView::SessionViewFactory makeSessionView,
               QWidget* parent = nullptr);

    static QString title() { return QStringLiteral("Kestrelon for DaVinci Resolve"); }

    RootView& rootView() { return *root_; }
    QMenu& fileMenu() { return *fileMenu_; }
    QMenu& helpMenu() { return *helpMenu_; }

    // Shows the window in front, restored when it was minimised: a later
    // start of the program without files does this.
    void bringToFront();

private:
    void buildMenus();
    void showAbout();

    AppModel& model_;
    SessionModel& session_;
    RootView* root_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QMenu* helpMenu_ = nullptr;
};

} // namespace kn
