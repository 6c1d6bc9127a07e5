#pragma once

class QWidget;

namespace kn {

class SessionModel;

// Puts the desktop's open panel into the session model: Qt's own dialog,
// where files and folders can be chosen together (OpenPanel), as the stamp
// workflow's panels are, modal to `window`'s window. The save panel and
// showing a saved file are the model's defaults until the timeline's commands
// install theirs. Main thread only.
void useSessionPanels(SessionModel& model, QWidget* window);

} // namespace kn
