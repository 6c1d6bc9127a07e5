#pragma once

#include <filesystem>
#include <optional>

#include <QColor>
#include <QString>

#include "session/model/SessionModel.h"
#include "ui/widgets/ButtonState.h"

namespace kn {

// What the session window's status box and action bar show, decided from the
// model's state alone. Pure, so every state reads as a table.
struct SessionActionFacts {
    SessionModel::Phase phase = SessionModel::Phase::setup;
    bool canSync = false;
    bool hasResult = false;
    bool sending = false;
    bool waitingForResolve = false;
    std::optional<SessionModel::ResolveStatus> resolveStatus;
    QString saveFailure; // empty: the last save did not fail
    std::optional<std::filesystem::path> savedTo;
    // What the files being read for the session were given as; none while
    // nothing is being read.
    std::optional<SessionModel::Reading> reading;
    bool showLog = false; // the window's log pane is open

    static SessionActionFacts of(const SessionModel& model, bool showLog);
};

// The one item between the Log button and the commands: what saving and
// sending are up to. The first of these that holds wins: a send under way,
// files being read for the session, a save that failed (the user has just
// asked for it, and nothing else would say it), the wait for the menu script
// inside Resolve, the outcome of the last send, the saved file, a result to
// check; else nothing. A text that does not fit is cut at its end, never inside,
// and can be read whole in its tooltip and, in other words, in the log.
struct SessionStatusLine {
    enum class Kind { none, working, reading, saveFailed, waiting, resolveStatus, saved, checkResult };
    Kind kind = Kind::none;
    QString text;
    QString symbol;  // empty: a plain text
    QColor color;
    int maxLines = 0; // 0: as many as the text needs (and the bar has room for)
    bool spinner = false; // a small spinning indicator before the text

    friend bool operator==(const SessionStatusLine&, const SessionStatusLine&) = default;
};
SessionStatusLine sessionStatusLine(const SessionActionFacts& facts);

// The bar's buttons. While a sync runs only Cancel is there; otherwise the
// "Sample-accurate" checkbox, Sync (or Sync Again), Save Timeline… and Send to
// DaVinci Resolve, of which exactly one of Sync and Send is prominent.
struct SessionCommands {
    ButtonState log;    // "Log" / "Hide Log", plain amber, always there and enabled
    ButtonState cancel; // "Cancel", plain amber
    ButtonState cancelSend; // "Cancel" beside "Working with DaVinci Resolve…", while a send is under way
    bool checkbox = false; // "Sample-accurate" is shown
    ButtonState sync;   // amber
    ButtonState save;   // green, never prominent
    ButtonState send;   // green
};
SessionCommands sessionCommands(const SessionActionFacts& facts);

// What the status line says while files are read for the session: "Reading
// 2 folders…", "Reading 1 file…", "Reading 1 folder and 3 files…"; "Reading…"
// when nothing was given.
QString readingText(const SessionModel::Reading& reading);

// The running sync's progress as a whole percentage, the fraction dropped:
// 0.999 gives "99%". Out-of-range values are held to 0 ... 100.
QString progressPercentText(double progress);

} // namespace kn
