#pragma once

#include <filesystem>
#include <optional>

class QString;
class QWidget;

namespace kn {

class SessionModel;

// Puts the desktop's real panels into the session model: the open panel of
// files and folders together (Qt's own dialog, as in the stamp workflow), the
// save panel of the synced timeline, and showing a saved file's folder in the
// file manager. The panels are modal to `window`'s window. Main thread only.
void useSessionPanels(SessionModel& session, QWidget* window);

// The save panel of an OpenTimelineIO file, offering `proposedName` in
// `folder` (none: the last folder used), with the message as its title;
// none when the user cancels.
std::optional<std::filesystem::path> runTimelineSavePanel(QWidget* parent, const QString& proposedName,
                                                          const std::optional<std::filesystem::path>& folder,
                                                          const QString& message);

} // namespace kn
