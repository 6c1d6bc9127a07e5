#pragma once

class QWidget;

namespace kn {

class AppModel;

// Puts the desktop's real panels into the model: the open panel of files and
// folders together (Qt's own dialog, OpenPanel), the save panel of the
// report, and showing a saved file's folder in the file manager. The panels
// are modal to `window`'s window. Main thread only.
void useDesktopPanels(AppModel& model, QWidget* window);

} // namespace kn
