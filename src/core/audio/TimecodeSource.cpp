/*
 * Turns a timecode source into a JSON object whose single key names the case, and back again,
 * assigning the target only once the stored form has passed every check, so a throw leaves it as
 * it was.
 */
#include "core/audio/TimecodeSource.h"

#include "core/StampError.h"
#include "core/text/CaseJson.h"

namespace kn {

void to_json(Json& j, const TimecodeSource& source)
{
    j = Json::object();
    switch (source.kind()) {
    case TimecodeSource::Kind::manual:
        j["manual"] = Json::object({{"_0", source.manualText()}});
        break;
    case TimecodeSource::Kind::automatic:
        j["auto"] = Json::object();
        break;
    case TimecodeSource::Kind::earliestCreation:
        j["earliestCreation"] = Json::object();
        break;
    }
}

void from_json(const Json& j, TimecodeSource& source)
{
    const char* what = "timecode source";
    std::string name = caseJson::caseOf(j, {"auto", "manual", "earliestCreation"}, what);
    if (name == "manual") {
        const Json& text = caseJson::payload(j.at(name), what);
        if (!text.is_string())
            throw StampError("A stored timecode source has no text for its typed start.");
        source = TimecodeSource::manual(text.get<std::string>());
    } else if (name == "auto") {
        source = TimecodeSource::automatic();
    } else {
        // caseOf lets through just the three names listed above, so what remains is
        // earliestCreation; a name added there needs its own branch.
        source = TimecodeSource::earliestCreation();
    }
}

} // namespace kn
