/*
 * Reads and renames masters and cameras by id through the session model. Both setters go the same
 * way: stop while holdsResult is true, rename, then invalidate the result only when the rename
 * returns true.
 */
#include "session/views/NameEdits.h"

#include <algorithm>

#include "session/model/SessionModel.h"
#include "modelkit/DisplayText.h"

namespace kn {

namespace {

// Entry needs only an id and a name, so both lists share this one linear search.
template <class Entry>
QString nameOf(const std::vector<Entry>& entries, const Uuid& id)
{
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.id == id; });
    return it == entries.end() ? QString() : displayText(it->name);
}

} // namespace

QString masterName(const SessionModel& model, const Uuid& id)
{
    return nameOf(model.masters(), id);
}

void setMasterName(SessionModel& model, const Uuid& id, const QString& name)
{
    if (model.holdsResult())
        return;
    if (model.renameMaster(id, name.toStdString()))
        model.invalidateResult();
}

QString cameraName(const SessionModel& model, const Uuid& id)
{
    return nameOf(model.cameras(), id);
}

void setCameraName(SessionModel& model, const Uuid& id, const QString& name)
{
    if (model.holdsResult())
        return;
    if (model.renameCamera(id, name.toStdString()))
        model.invalidateResult();
}

} // namespace kn
