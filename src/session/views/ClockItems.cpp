#include "session/views/ClockItems.h"

#include <string>
#include <unordered_set>

#include "session/model/SessionModel.h"
#include "modelkit/DisplayText.h"

namespace kn {

std::vector<ClockItem> clockItems(const SessionModel& model)
{
    // The files known to lack timecode, gathered in one walk over the texts:
    // looking each file up in them would compare paths part by part, which
    // with many thousands of files costs more than everything else here.
    std::unordered_set<std::string> withoutTimecode;
    for (const auto& [url, info] : model.masterInfo())
        if (info.lacksTimecode())
            withoutTimecode.insert(url.native());

    std::vector<ClockItem> items;
    items.reserve(model.masters().size() + model.cameras().size() + 5);
    items.push_back({QStringLiteral("Master audio"), ClockChoice::master()});
    items.push_back({});
    for (const SessionMaster& master : model.masters()) {
        if (master.isReference() || withoutTimecode.count(master.url.native()))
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
