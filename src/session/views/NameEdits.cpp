#include "session/views/NameEdits.h"

#include <algorithm>

#include "session/model/SessionModel.h"
#include "modelkit/DisplayText.h"

namespace kn {

namespace {

template <class Entry>
auto findEntry(std::vector<Entry>& entries, const Uuid& id)
{
    return std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.id == id; });
}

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
    std::vector<SessionMaster> masters = model.masters();
    const auto it = findEntry(masters, id);
    if (it == masters.end())
        return;
    it->name = name.toStdString();
    model.setMasters(std::move(masters));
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
    std::vector<SessionCamera> cameras = model.cameras();
    const auto it = findEntry(cameras, id);
    if (it == cameras.end())
        return;
    it->name = name.toStdString();
    model.setCameras(std::move(cameras));
    model.invalidateResult();
}

} // namespace kn
