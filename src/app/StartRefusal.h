#pragma once

#include <memory>

#include <QProcessEnvironment>
#include <QString>

namespace kn {

class Alert;

// Tells the user why this start of the program ends without opening its
// files or a window of its own (no single program could be had, or the one
// that runs cannot be reached). Standard error alone reaches no one when the
// program was started from the file manager, which has no terminal: there a
// small alert with the same text waits for its OK. Where no one can give
// that (an offscreen platform, a run by the automation harness), standard
// error alone. Main thread only.
namespace StartRefusal {

// Whether a person can see an alert and close it: a platform that shows
// windows on a screen ("xcb", "wayland"; not "offscreen" or "minimal"), and
// none of the automation harness's variables ("DLM_…") set.
bool canAskSomeone(const QString& platform, const QProcessEnvironment& environment);
// The same for this process.
bool canAskSomeone();

// The alert: the program's icon, the text and an OK button. Named
// "StartRefusal" (its OK button "StartRefusal.ok").
std::unique_ptr<Alert> makeAlert(const QString& text);

// Writes the text on standard error, then, when someone can answer it,
// shows the alert until it is closed.
void tell(const QString& text);

} // namespace StartRefusal

} // namespace kn
