#pragma once

class QWidget;

namespace kn {

class SessionModel;

// Puts the desktop's open panel into the session model: Qt's own dialog,
// where files and folders can be chosen together (OpenPanel), as the stamp
// workflow's panels are, modal to `window`'s window, so the session window's
// "Add…" and "Choose…" work wherever the window is shown. The application
// puts in the other desktop parts (the save panel, showing a saved file).
// Main thread only.
void useSessionOpenPanel(SessionModel& model, QWidget* window);

} // namespace kn
