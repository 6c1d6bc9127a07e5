#include "session/views/ClockItems.h"

#include "session/model/SessionModel.h"
#include "modelkit/DisplayText.h"

namespace kn {

std::vector<ClockItem> clockItems(const SessionModel& model)
{
    std::vector<ClockItem> items;
    items.push_back({QStringLiteral("Master audio"), ClockChoice::master()});
    items.push_back({});
    for (const SessionMaster& master : model.audioToSync()) {
        const auto info = model.masterInfo().find(master.url);
        if (info != model.masterInfo().end() && info->second.lacksTimecode())
            continue;
        items.push_back({QStringLiteral("Audio: ") + displayText(master.name), ClockChoice::audio(master.id)});
    }
    for (const SessionCamera& camera : model.cameras())
        items.push_back({QStringLiteral("Camera: ") + displayText(camera.name), ClockChoice::camera(camera.id)});
    items.push_back({});
    items.push_back({QStringLiteral("Start at 01:00:00:00"), ClockChoice::oneHour()});
    items.push_back({QStringLiteral("Start at 00:00:00:00"), ClockChoice::zero()});
    return items;
}

} // namespace kn
