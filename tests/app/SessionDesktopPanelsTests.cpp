/*
 * Drives the real modal file panels and alerts through Qt and checks what they show and what they
 * return. A modal call blocks its caller, so each test first arms a single-shot timer and then
 * opens the dialog; the timer fires inside the dialog's own event loop, acts on the active modal
 * widget and so lets the call return. What the dialog showed is copied into a PanelAnswer and
 * compared afterwards. The file panels are tried both by direct call and through a SessionModel
 * they were installed in.
 */
#include <functional>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <QTest>
#include <QAbstractButton>

#include "AppHarness.h"
#include "app/SessionDesktopPanels.h"
#include "modelkit/ActivityLog.h"
#include "modelkit/SettingsStore.h"
#include "session/model/SessionModel.h"
#include "support/qt/EventLoop.h"

namespace kn {
namespace {

namespace fs = std::filesystem;

// Answers the next modal file dialog: records it, then names a file and accepts, or cancels.
struct PanelAnswer {
    QString title;
    QString folder;
    // Read before anything is typed, so it holds the name the panel offered; it stays empty if the
    // name field is not found.
    QString proposed;
    QString suffix;
    QStringList filters;
};

// Call this before opening the panel, and keep `seen` alive until the panel has returned, since
// the timer writes through the reference. If no file dialog is the active modal widget after 100
// ms, nothing is recorded and nothing is answered.
void answerNextPanel(PanelAnswer& seen, std::optional<QString> typed)
{
    QTimer::singleShot(100, [&seen, typed] {
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!panel)
            return;
        seen.title = panel->windowTitle();
        seen.folder = panel->directory().absolutePath();
        seen.suffix = panel->defaultSuffix();
        seen.filters = panel->nameFilters();
        // This object name belongs to the line edit inside Qt's own widget dialog; a native
        // platform dialog has no such child to find.
        auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (name)
            seen.proposed = name->text();
        if (!typed) {
            panel->reject();
            return;
        }
        // As the user types it into the name field.
        if (name)
            name->setText(*typed);
        // QFileDialog declares accept() protected, so it is invoked by name through the
        // meta-object.
        QMetaObject::invokeMethod(panel, "accept");
    });
}

TEST(SessionDesktopPanels, TheTimelineSavePanelOffersTheNameInTheShootsFolder)
{
    test::TempDir dir;
    const fs::path shoot = dir / "Shoot";
    fs::create_directories(shoot);
    const QString message =
        QStringLiteral("Save the synced timeline. In DaVinci Resolve: File → Import → Timeline… and choose this file.");

    PanelAnswer seen;
    answerNextPanel(seen, QStringLiteral("Day 1 - synced"));
    const std::optional<fs::path> chosen =
        runTimelineSavePanel(nullptr, QStringLiteral("Shoot - synced.otio"), shoot, message);
    EXPECT_EQ(seen.title, message);
    EXPECT_EQ(seen.folder, test::qPath(shoot));
    EXPECT_EQ(seen.proposed, QStringLiteral("Shoot - synced.otio"));
    EXPECT_EQ(seen.suffix, QStringLiteral("otio"));
    EXPECT_EQ(seen.filters, QStringList{QStringLiteral("OpenTimelineIO timeline (*.otio)")});
    // A name typed without the extension gets it.
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, shoot / "Day 1 - synced.otio");

    PanelAnswer cancelled;
    answerNextPanel(cancelled, std::nullopt);
    EXPECT_FALSE(runTimelineSavePanel(nullptr, QStringLiteral("Shoot - synced.otio"), shoot, message));
    // Shows that the empty result came from a panel that was really cancelled: without one, the
    // title would still be empty.
    EXPECT_EQ(cancelled.title, message);

    // Typed in full into another folder: a panel without a shoot folder of
    // its own opens where the timeline went.
    fs::create_directories(dir / "Timelines");
    PanelAnswer typed;
    answerNextPanel(typed, test::qPath(dir / "Timelines" / "Cut.otio"));
    EXPECT_EQ(runTimelineSavePanel(nullptr, QStringLiteral("Shoot - synced.otio"), shoot, message),
              dir / "Timelines" / "Cut.otio");
    // Depends on the accepted save just before it: that choice moved the remembered folder from
    // Shoot to Timelines. The cancelled panel still records the folder it opened in.
    PanelAnswer next;
    answerNextPanel(next, std::nullopt);
    EXPECT_FALSE(runTimelineSavePanel(nullptr, QStringLiteral("Shoot - synced.otio"), std::nullopt, message));
    EXPECT_EQ(next.folder, test::qPath(dir / "Timelines"));
}

TEST(SessionDesktopPanels, TheSessionModelGetsTheRealPanels)
{
    test::TempDir dir;
    const test::TinyShoot shoot = test::makeTinyShoot(dir / "Shoot");
    SettingsStore settings;
    ActivityLog activityLog;
    SessionModel session(settings, activityLog);
    QWidget window;
    // Has to precede the session.desktop() calls below, which are expected to raise real dialogs.
    useSessionDesktopPanels(session, &window);

    PanelAnswer seen;
    answerNextPanel(seen, QStringLiteral("Cut.otio"));
    const std::optional<fs::path> saved =
        session.desktop().savePanel(QStringLiteral("Shoot - synced.otio"), shoot.folder, QStringLiteral("Save it"));
    EXPECT_EQ(seen.title, QStringLiteral("Save it"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, shoot.folder / "Cut.otio");

    PanelAnswer opened;
    answerNextPanel(opened, std::nullopt);
    EXPECT_FALSE(session.desktop().openPanel(QStringLiteral("Choose the shoot folder, master WAV files, or camera folders")));
    EXPECT_EQ(opened.title, QStringLiteral("Choose the shoot folder, master WAV files, or camera folders"));
}

TEST(SessionDesktopPanels, AnAlertGivesTheButtonChosenAndMinusOneWhenClosed)
{
    // The result is the button's position in this list: 0 for "Add to Resolve", 1 for "Cancel".
    // Dismissing the alert gives -1, which stays distinct from pressing Cancel.
    const SessionModel::Alert alert{QStringLiteral("Add the timeline to “Shoot”?"), QStringLiteral("It is added."),
                                    {QStringLiteral("Add to Resolve"), QStringLiteral("Cancel")}};
    struct Case {
        const char* what;
        std::function<void(QWidget&)> act;
        int chosen;
    };
    const std::vector<Case> cases = {
        {"Return presses the first", [](QWidget& w) { QTest::keyClick(&w, Qt::Key_Return); }, 0},
        {"the second", [](QWidget& w) { w.findChild<QAbstractButton*>("SessionView.alert.button1")->click(); }, 1},
        {"Escape", [](QWidget& w) { QTest::keyClick(&w, Qt::Key_Escape); }, -1},
        {"closed", [](QWidget& w) { w.close(); }, -1},
    };
    for (const Case& c : cases) {
        // Capturing the loop's `c` by reference relies on the alert blocking until the timer has
        // acted, within the same iteration.
        QTimer::singleShot(50, [&] {
            if (QWidget* shown = QApplication::activeModalWidget())
                c.act(*shown);
        });
        EXPECT_EQ(runSessionAlert(nullptr, alert), c.chosen) << c.what;
    }
}

} // namespace
} // namespace kn
