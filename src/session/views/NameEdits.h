#pragma once

#include <QString>

#include "core/Uuid.h"

namespace kn {

class SessionModel;

// What the name fields of the audio and camera rows read and write. A
// getter gives the name of the first entry with the id, or the empty text;
// a setter renames that entry, writes its whole list back once (so the
// list's observers run) and drops the result. While a sync runs a setter
// changes nothing: the run took the names as they were, and its timeline and
// report must name what the window shows. An id no entry has changes
// nothing. Main thread.
QString masterName(const SessionModel& model, const Uuid& id);
void setMasterName(SessionModel& model, const Uuid& id, const QString& name);
QString cameraName(const SessionModel& model, const Uuid& id);
void setCameraName(SessionModel& model, const Uuid& id, const QString& name);

} // namespace kn
