#pragma once

#include <functional>
#include <optional>

#include <QWidget>

#include "session/model/DropPreview.h"

class QHBoxLayout;
class QVBoxLayout;

namespace kn {

class AppModel;
class SegmentedControl;
class SessionModel;

// The content of the program's one window: a switch between the two
// workflows at the top ("Synced Timeline" and "Stamp Files") and, below it,
// the chosen workflow's view, SessionView or the stamp workflow's ContentView.
//
// The choice lives in the user's settings under "mode" (0 the session
// workflow, any other value the stamp workflow; the switch writes only 0 and
// 1), so the window opens on the workflow chosen last and the application
// routes opened files by the same key. A stored value other than 0 and 1
// shows the stamp workflow with neither segment selected.
//
// Choosing the other workflow throws the shown view away with its own state
// (a returning session view has its log pane hidden and no drop state); the
// two models, which the application owns and this view only refers to, keep
// everything. The switch is disabled while either workflow works (the stamp
// workflow scans, analyses or stamps, or has an analysis waiting for its clips
// to be read, or a session sync runs); the workflow view below stays usable.
// Main thread only.
class RootView : public QWidget {
    Q_OBJECT
public:
    // Makes the session workflow's view for the two models.
    using SessionViewFactory = std::function<QWidget*(SessionModel& session, QWidget* parent)>;

    static constexpr const char* kModeKey = "mode";
    static constexpr int kSessionMode = 0;
    static constexpr int kStampMode = 1;

    RootView(AppModel& model, SessionModel& session, SessionViewFactory makeSessionView, QWidget* parent = nullptr);

    // The session workflow's own view, SessionView, in its initial state.
    static QWidget* makeSessionView(SessionModel& session, QWidget* parent);
    // SessionView as drawn while a drag hovers over it with this preview of
    // what a drop would add (none: still being worked out).
    static QWidget* makeHoveredSessionView(SessionModel& session,
                                           std::optional<DropPreview> preview, QWidget* parent);

    // The workflow stored under "mode": 0 when absent or not a whole number.
    static int storedMode();
    static void storeMode(int mode);
    static bool isSessionMode(int mode) { return mode == kSessionMode; }

    SegmentedControl& workflowPicker() { return *picker_; }
    // The workflow view shown now: a SessionView (or what the factory made) or a ContentView.
    QWidget* workflowView() const { return view_; }
    bool showsSession() const { return showsSession_; }

Q_SIGNALS:
    // A new workflow view was put in place (at construction and on every switch).
    void workflowViewChanged(QWidget* view);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void choose(int mode);
    void showWorkflow(bool session);
    void followBusy();

    AppModel& model_;
    SessionModel& session_;
    SessionViewFactory makeSessionView_;
    SegmentedControl* picker_ = nullptr;
    QVBoxLayout* stack_ = nullptr;
    QWidget* view_ = nullptr;
    bool showsSession_ = false;
};

} // namespace kn
