#pragma once

class QString;
class QWidget;

namespace kn {

// Draws a view into a PNG file without showing it: the view becomes a window
// of its own that is laid out but never put on screen, the event loop runs for
// a moment so the view settles (queued model updates and timers run
// meanwhile), then the window is grabbed and thrown away with the view.
//
// With `fitting` the view's own preferred size replaces width and height.
// Returns whether the file was written; a folder that does not exist is not
// made. Main thread only.
bool renderOffscreen(QWidget* view, int width, int height, bool fitting, const QString& path);

} // namespace kn
