// Sending the synced timeline to DaVinci Resolve: saving first when needed,
// the probe and the user's confirmation, the import and its report, and the
// menu route with its wait for the answer when Resolve cannot be reached from
// outside. The python3 runs happen on workers of the model; everything else,
// the alerts and the wait included, on the main thread.

#include "session/model/SessionModel.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <QPointer>
#include <QStringList>
#include <QTimer>

#include "core/text/Format.h"
#include "core/timecode/FrameRate.h"
#include "session/resolve/ResolveFailure.h"
#include "session/resolve/ResolveJob.h"
#include "session/resolve/TimelineReport.h"
#include "session/resolve/Utf8Names.h"
#include "modelkit/DisplayText.h"
#include "modelkit/PostToMain.h"

namespace kn {

using ResolveBridge::Outcome;
using ResolveBridge::ProbeAnswer;

// One send: the result and the job it carries from step to step, and the
// control that stops its python3. Shared by the main thread and the send's
// worker; only `control` changes after it is made, and it is thread-safe.
struct SessionModel::ResolveSend {
    std::shared_ptr<const SessionResult> result;
    Json job;
    bool confirm = false;
    ResolveBridge::RunControl control;
    ResolveBridge::RunOptions options; // control points at `control`
};

namespace {

const QString kNotFound = QStringLiteral(
    "DaVinci Resolve was not found on this computer. Install it and open it once, then send again. Or use Save "
    "Timeline… and in Resolve choose File → Import → Timeline.");

QString rateText(const FrameRate& rate)
{
    return QString::fromStdString(rate.description());
}

SessionModel::Alert confirmationAlert(const ProbeAnswer& probe, const SessionResult& result)
{
    QString informative = QStringLiteral("It is added to the project that is open in DaVinci Resolve as a new "
                                         "timeline, “")
                          + displayText(result.name)
                          + QStringLiteral(" - synced”. Its clips go into a new bin of the same name, with a bin per "
                                           "camera and one for the audio. Nothing already in the project is changed.");
    if (!probe.timelines.empty()) {
        // A rate Resolve gives that is not a plain number says nothing either way.
        const std::optional<double> projectFps = text::parseDouble(probe.fps);
        if (projectFps && std::fabs(*projectFps - result.rate.fps()) > 0.01)
            informative += QStringLiteral("\n\nNote: this project runs at ") + displayText(probe.fps)
                           + QStringLiteral(" fps and the timeline is ") + rateText(result.rate)
                           + QStringLiteral(" fps. For a new shoot, create a new empty project in Resolve first.");
    } else {
        informative += QStringLiteral("\n\nThe project has no timelines yet, so its frame rate is set to the "
                                      "timeline's (")
                       + rateText(result.rate) + QStringLiteral(" fps).");
    }
    informative += QStringLiteral("\n\nWant it somewhere else? Open that project in Resolve first, then send again.");
    return {QStringLiteral("Add the timeline to “") + displayText(probe.project) + QStringLiteral("”?"), informative,
            {QStringLiteral("Add to Resolve"), QStringLiteral("Cancel")}};
}

SessionModel::Alert handOffAlert(const QString& menuItem, const SessionResult& result)
{
    const QString informative =
        QStringLiteral("The timeline is ready. Finish in DaVinci Resolve:\n\n1. Open the project the timeline should "
                       "go into.\n2. Choose Workspace → Scripts → ")
        + menuItem + QStringLiteral(".\n\nIt is added as a new timeline, “") + displayText(result.name)
        + QStringLiteral(" - synced”, with its own bins, the audio on its exact start and every clip checked. Nothing "
                         "already in the project is changed. Kestrelon shows the result here.\n\nNot in the Scripts "
                         "menu? Quit and reopen DaVinci Resolve once: it reads the menu when it starts.\n\nWhy this "
                         "step? The free DaVinci Resolve does not let other apps control it. With DaVinci Resolve "
                         "Studio, set Preferences → System → General → “External scripting using” to Local, and Send "
                         "to DaVinci Resolve does it all in one step.");
    return {QStringLiteral("Bring the timeline in from DaVinci Resolve"), informative, {QStringLiteral("OK")}};
}

QString joined(const std::vector<std::string>& parts, const QString& separator)
{
    QString text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            text += separator;
        text += displayText(parts[i]);
    }
    return text;
}

// The description the user sees of whatever a step of the send threw.
QString describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return displayText(e.what());
    } catch (...) {
        return QStringLiteral("An unknown error stopped the send.");
    }
}

} // namespace

void SessionModel::setSending(bool on)
{
    if (on == sending_)
        return;
    sending_ = on;
    emit sendingChanged();
}

const ResolveBridge::HandoffPlaces& SessionModel::handoffPlaces() const
{
    return resolveRoute_.places ? *resolveRoute_.places : ResolveBridge::userPlaces();
}

void SessionModel::sendToResolve(bool confirm)
{
    if (!result_ || sending_)
        return;
    // The result as it is now carries the whole send, whatever happens to
    // the field meanwhile.
    auto result = std::make_shared<const SessionResult>(*result_);
    if (!savedTo_)
        saveTimeline(false);
    if (!savedTo_)
        return; // the panel was cancelled or the write failed; saving said what there was
    if (!hasUtf8Names(*savedTo_)) {
        // The job names the timeline file to Resolve as JSON text: said
        // before anything is asked of Resolve.
        const QString text = displayText(nonUtf8NameText(*savedTo_, "which DaVinci Resolve cannot be told of"))
                             + QStringLiteral(". Save it elsewhere with Save Timeline\u2026, then send again.");
        setResolveStatus(ResolveStatus{text, false});
        appendLog(QStringLiteral("Resolve: ") + text, Issue::Severity::error);
        return;
    }

    auto send = std::make_shared<ResolveSend>();
    send->result = std::move(result);
    std::vector<Path> leftOut;
    send->job = ResolveBridge::makeJob(*send->result, *savedTo_, cameras_, &leftOut);
    send->confirm = confirm;
    send->options = resolveRoute_.run;
    send->options.control = &send->control;
    send_ = send;

    setSending(true);
    setResolveStatus(std::nullopt);
    setSaveFailure(QString());
    cancelResolveWait();
    if (!leftOut.empty()) {
        // Said before anything is asked: the rest goes to Resolve all the same.
        QStringList names;
        for (const Path& path : leftOut)
            names << displayPath(path);
        appendLog((leftOut.size() == 1 ? QStringLiteral("Not brought into Resolve, as its name is not valid UTF-8: ")
                                       : QStringLiteral("Not brought into Resolve, as their names are not valid "
                                                        "UTF-8: "))
                      + names.join(QStringLiteral(", ")),
                  Issue::Severity::warning);
    }
    appendLog(QStringLiteral("Asking DaVinci Resolve which project is open…"));
    probeAndImport(send);
}

void SessionModel::probeAndImport(const SendPtr& send)
{
    const MainThreadRef<SessionModel> self = mainThreadRef(this);
    workers_.start([self, send] {
        try {
            ProbeAnswer probe = ResolveBridge::probe(send->options);
            postToMain(self, [send, probe = std::move(probe)](SessionModel& model) {
                model.confirmAndImport(send, probe);
            });
        } catch (...) {
            postToMain(self, [send, error = std::current_exception()](SessionModel& model) {
                model.resolveFailed(send, error);
            });
        }
    });
}

void SessionModel::confirmAndImport(const SendPtr& send, const ProbeAnswer& probe)
{
    if (!isCurrent(send))
        return;
    if (send->confirm && desktop_.alert(confirmationAlert(probe, *send->result)) != 0) {
        appendLog(QStringLiteral("Sending to Resolve cancelled"));
        endSend();
        return;
    }
    appendLog(QStringLiteral("Importing into “") + displayText(probe.project) + QStringLiteral("”…"));
    const MainThreadRef<SessionModel> self = mainThreadRef(this);
    workers_.start([self, send] {
        try {
            Outcome outcome = Outcome::fromResult(ResolveBridge::run("import", send->job, send->options));
            postToMain(self, [send, outcome = std::move(outcome)](SessionModel& model) {
                model.importAnswered(send, outcome);
            });
        } catch (...) {
            postToMain(self, [send, error = std::current_exception()](SessionModel& model) {
                model.resolveFailed(send, error);
            });
        }
    });
}

void SessionModel::importAnswered(const SendPtr& send, const Outcome& outcome)
{
    if (!isCurrent(send))
        return;
    reportResolveOutcome(outcome, *send->result);
    endSend();
}

void SessionModel::resolveFailed(const SendPtr& send, const std::exception_ptr& error)
{
    if (!isCurrent(send))
        return; // cancelled: said so then
    try {
        std::rethrow_exception(error);
    } catch (const ResolveBridge::Cancelled&) {
        // The program stopped the run; Resolve said nothing to report.
    } catch (const ResolveBridge::Failure& failure) {
        if (failure.kind() == ResolveBridge::Failure::Kind::noModule
            || failure.kind() == ResolveBridge::Failure::Kind::noResolve) {
            // Resolve does not take outside scripting (the free edition):
            // the menu script inside it carries the job out instead.
            handOffToMenuScript(send);
        } else {
            const QString text = displayText(failure.errorDescription());
            setResolveStatus(ResolveStatus{text, false});
            appendLog(QStringLiteral("Resolve: ") + text, Issue::Severity::error);
        }
    } catch (...) {
        const QString text = describe(std::current_exception());
        setResolveStatus(ResolveStatus{text, false});
        appendLog(QStringLiteral("Resolve: ") + text, Issue::Severity::error);
    }
    endSend();
}

void SessionModel::endSend()
{
    send_.reset();
    setSending(false);
}

void SessionModel::cancelSend()
{
    if (!send_)
        return;
    send_->control.cancel();
    send_.reset();
    appendLog(QStringLiteral("Sending to Resolve cancelled"));
    setSending(false);
}

void SessionModel::stopSend()
{
    if (send_)
        send_->control.cancel();
    // The model is going away: nobody is left to be told.
    send_.reset();
    sending_ = false;
}

void SessionModel::handOffToMenuScript(const SendPtr& send)
{
    const ResolveBridge::HandoffPlaces& places = handoffPlaces();
    try {
        ResolveBridge::postJob(send->job, places);
    } catch (const std::exception& e) {
        const QString text = QStringLiteral("Could not prepare the timeline for Resolve: ") + displayText(e.what());
        setResolveStatus(ResolveStatus{text, false});
        appendLog(text, Issue::Severity::error);
        return;
    }
    if (!ResolveBridge::installMenuScript(places)) {
        // No menu script will ever pick the job up: it goes again, so that
        // nothing is left behind for a Resolve installed later to import
        // unasked.
        ResolveBridge::withdrawJob(places);
        setResolveStatus(ResolveStatus{kNotFound, false});
        appendLog(kNotFound, Issue::Severity::error);
        return;
    }
    const QString menuItem = displayText(places.menuScriptFile().stem().string());
    appendLog(QStringLiteral("Resolve can't be reached from outside (normal for the free DaVinci Resolve). Ready for "
                             "Resolve's Workspace → Scripts → ")
              + menuItem + QStringLiteral("."));
    if (send->confirm)
        desktop_.alert(handOffAlert(menuItem, *send->result));

    const auto id = send->job.find("id");
    const std::string jobId = id != send->job.end() && id->is_string() ? id->get<std::string>() : std::string();
    setWaitingForResolve(true);
    waitForResolveResult(jobId, send->result);
}

void SessionModel::waitForResolveResult(const std::string& id, const std::shared_ptr<const SessionResult>& result)
{
    if (waitTask_) {
        const std::function<void()> cancel = std::move(waitTask_);
        waitTask_ = nullptr;
        cancel();
    }
    // The timer belongs to the model, so the wait ends with it; stopping it
    // is what cancelResolveWait does.
    auto* timer = new QTimer(this);
    const QPointer<QTimer> guard(timer);
    waitTask_ = [guard] {
        if (QTimer* t = guard.data()) {
            t->stop();
            t->deleteLater();
        }
    };
    const Clock::time_point deadline = now() + resolveRoute_.waitLimit;
    const std::chrono::milliseconds interval = resolveRoute_.pollInterval;
    const ResolveBridge::HandoffPlaces places = handoffPlaces();
    connect(timer, &QTimer::timeout, this, [this, timer, id, result, deadline, interval, places] {
        timer->setInterval(interval); // the first look comes at once, the others one interval apart
        if (now() >= deadline) {
            cancelResolveWait(); // nothing logged; the status stays as it is
            return;
        }
        const std::optional<Json> answer = ResolveBridge::readResult(id, places);
        if (!answer)
            return;
        cancelResolveWait();
        try {
            reportResolveOutcome(Outcome::fromResult(*answer), *result);
        } catch (const std::exception& e) {
            const QString text = displayText(e.what());
            setResolveStatus(ResolveStatus{text, false});
            appendLog(QStringLiteral("Resolve: ") + text, Issue::Severity::error);
        }
    });
    timer->start(0);
}

void SessionModel::reportResolveOutcome(const Outcome& outcome, const SessionResult& result)
{
    const auto timecode = [&result](double frame) {
        return checkTimecodeText(frame, result.rate, result.dropFrame);
    };
    for (const ResolveBridge::AudioCheck& check : outcome.audio) {
        QString line = QStringLiteral("A") + QString::number(check.track) + QStringLiteral(" ")
                       + displayText(check.file) + QStringLiteral(": ");
        if (check.ok)
            line += QStringLiteral("exact start ") + timecode(check.now);
        else
            line += QStringLiteral("NOT where it should be (wanted ") + timecode(check.want)
                    + QStringLiteral(", is ") + timecode(check.now) + QStringLiteral(")");
        if (!check.note.empty())
            line += QStringLiteral(" — Sample-accurate: ") + displayText(check.note);
        appendLog(line, check.ok ? Issue::Severity::info : Issue::Severity::error);
    }

    int64_t clips = 0;
    for (const ResolveBridge::VideoCheck& check : outcome.video) {
        clips += check.found;
        QString line = QStringLiteral("V") + QString::number(check.track) + QStringLiteral(" ")
                       + displayText(check.name) + QStringLiteral(": ") + QString::number(check.found)
                       + QStringLiteral(" of ") + QString::number(check.expected) + QStringLiteral(" clip(s)");
        line += check.wrong.empty() ? QStringLiteral(", all in place")
                                    : QStringLiteral(" — ") + joined(check.wrong, QStringLiteral("; "));
        const bool off = check.found != check.expected || !check.wrong.empty();
        appendLog(line, off ? Issue::Severity::error : Issue::Severity::info);
    }

    if (!outcome.binNote.empty()) {
        if (!outcome.bin.empty())
            appendLog(QStringLiteral("Bin “") + displayText(outcome.bin) + QStringLiteral("”: ")
                      + displayText(outcome.binNote));
        else
            appendLog(displayText(outcome.binNote), Issue::Severity::warning); // the bins could not be made
    }

    const QString timeline = displayText(outcome.timeline);
    if (outcome.allInPlace()) {
        QString text = QStringLiteral("In Resolve: “") + timeline + QStringLiteral("” — ") + QString::number(clips)
                       + QStringLiteral(" clips and ") + QString::number(outcome.audio.size())
                       + QStringLiteral(" master tracks checked, all exactly in place");
        text += outcome.bin.empty() ? QStringLiteral(".")
                                    : QStringLiteral(", sorted in bin “") + displayText(outcome.bin)
                                          + QStringLiteral("”.");
        setResolveStatus(ResolveStatus{text, true});
        appendLog(text);
        return;
    }
    const QString text = QStringLiteral("In Resolve as “") + timeline
                         + QStringLiteral("”, but some items are not where they should be. See the log.");
    setResolveStatus(ResolveStatus{text, false});
    appendLog(text, Issue::Severity::error);
    const bool audioOff = std::any_of(outcome.audio.begin(), outcome.audio.end(),
                                      [](const ResolveBridge::AudioCheck& c) { return !c.ok; });
    if (audioOff)
        appendLog(QStringLiteral("If a master track sits on a whole frame: in Resolve, turn off “Align audio edits to "
                                 "frame boundaries” (Preferences → User → Editing), delete the timeline and send "
                                 "again."),
                  Issue::Severity::warning);
}

QString SessionModel::checkTimecodeText(double frame, const FrameRate& rate, bool dropFrame)
{
    // -1 stands for an item that was not found; a position past what a frame
    // count can hold has no timecode either.
    if (!(frame >= 0) || !std::isfinite(frame) || frame >= 9.2e18)
        return QStringLiteral("missing");
    // As the saved report shows the same start.
    return QString::fromStdString(positionTimecodeText(frame, rate, dropFrame));
}

} // namespace kn
