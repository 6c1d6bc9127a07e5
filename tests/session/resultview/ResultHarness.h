#pragma once

// What the tests of the result card and the log pane share: the application
// look, a session model over a temporary settings file (with the stamp model
// linked when a sync is to start), hand-built results of a realistic shoot,
// a realistic sync log, and pictures.

#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <vector>

#include <QColor>
#include <QString>

#include "modelkit/ActivityLog.h"
#include "modelkit/SettingsStore.h"
#include "session/model/SessionModel.h"
#include "support/TempDir.h"

class QWidget;

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QColor& color, std::ostream* out)
{
    *out << color.name(QColor::HexArgb).toStdString();
}

namespace kn::test {

// The application style, animations off, once per program.
void useViewStyle();
// Runs what the views and the model have queued until no view waits to refresh.
void settle();
// Grabs the widget into <build>/pictures/<name>.png and gives the path.
QString savePicture(QWidget& widget, const QString& name);

// A moment of local time today.
std::chrono::system_clock::time_point localTime(int hour, int minute, int second);

class HeldRun;

class ResultHarness {
public:
    ResultHarness();
    ~ResultHarness();

    SessionModel& model() { return *model_; }
    // The model's clock: `now` from here on, one second later at each reading
    // when `ticking`.
    void setClock(std::chrono::system_clock::time_point now, bool ticking);
    // Gives the model a finished sync's result, as the end of a run does.
    void finishWith(const SessionResult& result);
    // Starts a sync that ends at once with `result` (files need not exist)
    // and waits until it has ended.
    void runSync(const SessionResult& result);

    // Starts a sync that reports `step` at `fraction` and then runs until it
    // is cancelled (or the harness ends); waits until the step is shown.
    void startHeldSync(const std::string& step, double fraction);
    // The held run was asked to stop.
    bool heldCancelled() const;
    // Where temporary files of a test go.
    const std::filesystem::path& dir() const { return dir_.path(); }

    // One audio file and one camera with a clip (paths only), when the
    // session has none: enough for a sync to start.
    void giveSessionFiles();

private:
    TempDir dir_;
    std::shared_ptr<HeldRun> held_;
    std::unique_ptr<SettingsStore> settings_;
    std::unique_ptr<ActivityLog> activityLog_;
    std::unique_ptr<SessionModel> model_;
};

// A wedding shoot at 25 fps where every clip found its place: a sound
// recorder with timecode (two tracks of one poly file), a pocket recorder
// placed by waveform and cut into three sample-accurate pieces with a speed,
// a phone as sound reference, camera sound of the first camera, and four
// cameras with clips placed by waveform, LTC and their own timecode.
SessionResult allPlacedResult();
// The same kind of shoot at 23.976 fps with clips and audio the sync could not
// place: a camera whose only clip was left out (its track has no clip), clips
// without sound or with unreadable sound, and an audio file left out.
SessionResult unplacedResult();
// The same shoot with its sound reference cut short (a copy interrupted),
// and the clip whose sound lay in the missing part left out for it.
SessionResult cutShortResult();

// About forty lines of a sync as the model logs them, at mixed levels.
struct LoggedLine {
    QString text;
    Issue::Severity level = Issue::Severity::info;
};
std::vector<LoggedLine> syncLog();

} // namespace kn::test
