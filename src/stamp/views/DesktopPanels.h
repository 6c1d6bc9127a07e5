#pragma once

class QWidget;

namespace kn {

class AppModel;

// Puts the desktop into the model, every part of it: the open panel of files
// and folders together (Qt's own dialog, OpenPanel), the save panel of the
// report, showing a saved file's folder in the file manager, and the clock.
// The panels are modal to `window`'s window. Main thread only.
void useDesktopPanels(AppModel& model, QWidget* window);

} // namespace kn
