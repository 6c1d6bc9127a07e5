/*
 * Stores a channel mode as a JSON object keyed by its case and reads it back, assigning the target
 * last so that a throw leaves it unchanged.
 */
#include "core/audio/ChannelMode.h"

#include "core/StampError.h"
#include "core/text/CaseJson.h"

namespace kn {

void to_json(Json& j, const ChannelMode& mode)
{
    j = Json::object();
    if (mode.isTrack())
        j["track"] = Json::object({{"_0", mode.trackNumber()}});
    else
        j["auto"] = Json::object();
}

void from_json(const Json& j, ChannelMode& mode)
{
    const char* what = "channel mode";
    std::string name = caseJson::caseOf(j, {"auto", "track"}, what);
    if (name == "track") {
        const Json& n = caseJson::payload(j.at(name), what);
        // An unsigned value beyond the signed range is not a channel number.
        if (!n.is_number_integer() || (n.is_number_unsigned() && n.get<uint64_t>() > INT64_MAX))
            throw StampError("A stored channel mode has no whole number for its track.");
        // Zero and negative numbers pass: a "_0" of 0 gives track(0), which still differs from
        // automatic() because equality compares the kinds too.
        mode = ChannelMode::track(n.get<int64_t>());
    } else {
        mode = ChannelMode::automatic();
    }
}

} // namespace kn
