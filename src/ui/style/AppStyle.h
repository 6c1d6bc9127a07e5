#pragma once

class QApplication;
class QPainter;
class QRect;

namespace kn {

// Gives the application its one look, once, before any window is built: the
// Fusion style with the dark palette made from Palette (nothing of the
// desktop's theme shows through), tooltips in the same colours, and the
// standard font at 13 px for every widget that does not choose its own.
void applyAppStyle(QApplication& app);

// Both workflows' windows lie on the same background: the window colour at
// the top darkening to the deep background at the bottom of `area`.
void paintWindowBackground(QPainter& painter, const QRect& area);

} // namespace kn
