#pragma once

// Driving the program's own main window in a test: a sync that gives its
// result at once, the answers to the window's modal panels and alerts, and
// finding its controls by name.

#include <chrono>
#include <functional>
#include <vector>

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include "session/model/SyncRun.h"

namespace kn::test {

// A sync that gives its result at once: "Day 1" at 25 fps, three clips of
// CamA placed, one left out, and a master file half a frame past 10:00:00:00.
class FixedSync : public SyncRun {
public:
    SessionResult run() override;
    void cancel() override {}
};

// What an alert of the session window showed.
struct SeenAlert {
    QString title;
    QString message;
    std::vector<QString> buttons; // in the alert's order
    bool firstIsRightmost = true;
    bool firstIsProminent = false;
};

// Answers the modal windows of the program as they come: a save panel with
// a file name, a session alert with the button of a chosen title (after
// recording it and taking its picture). Any other modal window, a kind not
// allowed, or an alert without the chosen button is not what the test
// expects: it fails the test at once and is closed, as is every modal window
// after it, so that the step that opened it returns instead of waiting for
// ever, and waitFor gives up.
class ModalAnswers {
public:
    ModalAnswers();

    bool savePanels = true; // save panels may come up
    bool alerts = true;     // session alerts may come up
    QString typedName;      // typed into the next save panel
    QString proposed;       // what the last save panel offered
    int panels = 0;
    QString choose;         // the title of the button to press in the next alert; empty: close it
    QString picture;        // the name of the next alert's picture
    std::vector<SeenAlert> seen;

    // The modal windows that were not expected, as "<class> “<title>”".
    const QStringList& unexpected() const { return unexpected_; }
    // Runs the event loop until `done` holds; false at once when something
    // unexpected came up, or after the timeout.
    bool waitFor(const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

private:
    void answer();
    void refuse(QWidget& modal, const QString& why);

    QTimer timer_;
    QPointer<QWidget> handled_;
    QStringList unexpected_;
};

// The child of `root` with this object name; fails the test when there is none.
template <typename Widget>
Widget* named(QWidget& root, const char* name)
{
    auto* widget = root.findChild<Widget*>(QString::fromLatin1(name));
    EXPECT_TRUE(widget) << "no " << name;
    return widget;
}

} // namespace kn::test
