/*
 * Stands in for the parts of a session test that would otherwise need real media or a person: a
 * canned sync result, and a poller that answers modal windows. A timer keeps firing inside the
 * event loop a modal window runs, looks at the active one and queues the reply, so the window
 * closes only after the callback has returned. Refusals collect in one list, which both stops
 * further answers and ends any wait.
 */
#include "WindowDriving.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>

#include "AppHarness.h"
#include "support/qt/EventLoop.h"
#include "ui/style/BigButton.h"
#include "ui/widgets/Alert.h"

namespace kn::test {

SessionResult FixedSync::run()
{
    SessionResult result;
    result.name = "Day 1";
    result.rate = FrameRate{25, 1};
    // At 25 fps, 10 hours are 36000 s × 25 = 900000 frames, and the range of 1000 frames lasts 40
    // s.
    result.startFrame = 900000;
    result.endFrame = 901000;
    SessionResult::VideoTrack track;
    track.name = "CamA";
    for (int i = 0; i < 4; ++i) {
        PlacedClip clip;
        clip.url = "/shoot/CamA/A" + std::to_string(i + 1) + ".mov";
        clip.method = i < 3 ? "Waveform" : "Not synced";
        // The placed clips start at 900000, 900250 and 900500; each lasts 200 frames, which leaves
        // gaps of 50. The fourth keeps its default record frame and stays out of the track, though
        // it is still in result.clips.
        if (i < 3)
            clip.recordFrame = 900000 + 250 * i;
        clip.duration = 200;
        clip.timelineDuration = 200;
        clip.track = "CamA";
        result.clips.push_back(clip);
        if (i < 3)
            track.clips.push_back(clip);
    }
    result.videoTracks.push_back(track);
    PlacedAudio master;
    master.trackName = "T1";
    master.url = "/shoot/Sound/T1.wav";
    master.channels = {0};
    master.mediaDuration = 1000;
    master.trueStart = 900000.5;
    master.recordFrame = 900000;
    master.bin = "Master Audio";
    result.audio.push_back(master);
    return result;
}

ModalAnswers::ModalAnswers()
{
    timer_.setInterval(20);
    // The timer is also the context object, so the connection ends with it and the captured `this`
    // is not used after the members are gone.
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { answer(); });
    timer_.start();
}

bool ModalAnswers::waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) const
{
    // `done` is not called once something unexpected is listed, and a refusal wins even if `done`
    // would hold too.
    const bool ended = waitUntil([&] { return !unexpected_.isEmpty() || done(); }, timeout);
    return ended && unexpected_.isEmpty();
}

// Records the failure without ending the test, since ADD_FAILURE is not fatal, and queues the
// closing so that it happens after answer() has returned.
void ModalAnswers::refuse(QWidget& modal, const QString& why)
{
    QString title = modal.windowTitle();
    if (const auto* alert = qobject_cast<const Alert*>(&modal))
        title = alert->title();
    else if (const auto* box = qobject_cast<const QMessageBox*>(&modal))
        title = box->text();
    const QString what = QString::fromLatin1(modal.metaObject()->className()) + QStringLiteral(" “") + title +
                         QStringLiteral("” ") + why;
    unexpected_ << what;
    ADD_FAILURE() << "a modal window the test did not expect: " << what.toStdString();
    // Closed, so that whatever opened it goes on (and the test ends).
    if (auto* dialog = qobject_cast<QDialog*>(&modal))
        QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
    else
        QMetaObject::invokeMethod(&modal, "close", Qt::QueuedConnection);
}

void ModalAnswers::answer()
{
    QWidget* modal = QApplication::activeModalWidget();
    // The timer can fire again before a queued reply has run; remembering the window keeps it from
    // being answered twice. The QPointer clears itself when that window is destroyed.
    if (!modal || modal == handled_)
        return;
    handled_ = modal;
    // After something unexpected, nothing is answered any more: every modal
    // window is closed until the step that opened the first one returns.
    if (!unexpected_.isEmpty()) {
        refuse(*modal, QStringLiteral("(after an unexpected one)"));
        return;
    }
    if (auto* panel = qobject_cast<QFileDialog*>(modal)) {
        if (!savePanels || panel->acceptMode() != QFileDialog::AcceptSave) {
            refuse(*panel, QStringLiteral("(a file panel)"));
            return;
        }
        ++panels;
        auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // Read before the typed name replaces it, or the proposal would be lost.
        proposed = name ? name->text() : QString();
        if (name)
            name->setText(typedName);
        QMetaObject::invokeMethod(panel, "accept", Qt::QueuedConnection);
        return;
    }
    auto* alert = qobject_cast<Alert*>(modal);
    if (!alert || alert->objectName() != QStringLiteral("SessionView.alert") || !this->alerts) {
        refuse(*modal, QStringLiteral("(not a session alert the test allows)"));
        return;
    }
    // The first button counts as rightmost until a later one is found further right: with x at 300
    // and 200 it stays true, with 200 and 300 it turns false.
    SeenAlert shown{alert->title(), alert->message(), {}, true, false};
    QAbstractButton* toPress = nullptr;
    const auto* first = alert->findChild<BigButton*>(QStringLiteral("SessionView.alert.button0"));
    // Button numbers must run on without a gap, because the first missing one ends the loop.
    for (int i = 0;; ++i) {
        auto* button = alert->findChild<BigButton*>(QStringLiteral("SessionView.alert.button%1").arg(i));
        if (!button)
            break;
        shown.buttons.push_back(button->text());
        if (i == 0)
            shown.firstIsProminent = button->buttonStyle().prominent;
        else if (first && button->x() > first->x())
            shown.firstIsRightmost = false;
        if (button->text() == choose)
            toPress = button;
    }
    // Recorded before the check for the chosen button, so a refused alert can be inspected as
    // well.
    seen.push_back(shown);
    if (!picture.isEmpty())
        savePicture(*alert, picture);
    if (!choose.isEmpty() && !toPress) {
        refuse(*alert, QStringLiteral("“") + shown.title + QStringLiteral("” has no button “") + choose +
                           QStringLiteral("”"));
        return;
    }
    if (toPress)
        QMetaObject::invokeMethod(toPress, "click", Qt::QueuedConnection);
    else
        QMetaObject::invokeMethod(alert, "reject", Qt::QueuedConnection);
}

} // namespace kn::test
