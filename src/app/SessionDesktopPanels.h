#pragma once

#include <filesystem>
#include <optional>

#include "session/model/SessionModel.h"

class QString;
class QWidget;

namespace kn {

// Puts the desktop into the session model, every part of it: the open panel
// of files and folders together (Qt's own dialog, as in the stamp workflow),
// the save panel of the synced timeline, the alerts (the confirmation of a
// send, the steps in Resolve, the question before a file is replaced),
// showing a saved file's folder in the file manager, and the clock. The
// panels and alerts are modal to `window`'s window. Main thread only.
void useSessionDesktopPanels(SessionModel& session, QWidget* window);

// A modal alert in the window's look: the message as its title, the
// informative text below it, the buttons right to left in the alert's order,
// the first one the default (Return) and prominent. Returns the position of
// the button chosen, or -1 when the alert was closed otherwise (Escape, the
// window's close). Named "SessionView.alert", its buttons
// "SessionView.alert.button<position>".
int runSessionAlert(QWidget* parent, const SessionModel::Alert& alert);

// The save panel of an OpenTimelineIO file, offering `proposedName` in
// `folder` (none: the last folder used), with the message as its title;
// none when the user cancels.
std::optional<std::filesystem::path> runTimelineSavePanel(QWidget* parent, const QString& proposedName,
                                                          const std::optional<std::filesystem::path>& folder,
                                                          const QString& message);

} // namespace kn
