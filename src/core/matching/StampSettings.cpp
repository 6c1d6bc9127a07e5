/*
 * Converts the matching settings to and from JSON and maps their two enums to the stored texts.
 * The rawValue switches are the one source of those texts: writing stores what they return, and
 * reading compares the stored text with their result for each listed value. Reading fills a fresh
 * settings value and hands it over only at the end, so a failed read leaves the caller's settings
 * as they were.
 */
#include "core/matching/StampSettings.h"

#include "core/StampError.h"

namespace kn {

std::string_view StampSettings::rawValue(SyncPreference preference)
{
    switch (preference) {
    case SyncPreference::waveform:
        return "Prefer waveform";
    case SyncPreference::timecode:
        return "Prefer timecode";
    }
    // Reached only by a value that is none of the enumerators, such as one cast from an integer.
    return {};
}

std::string_view StampSettings::rawValue(DropFrameMode mode)
{
    switch (mode) {
    case DropFrameMode::followMaster:
        return "Follow master";
    case DropFrameMode::nonDrop:
        return "Always non-drop";
    case DropFrameMode::drop:
        return "Drop frame (29.97/59.94)";
    }
    return {};
}

std::optional<StampSettings::SyncPreference> StampSettings::syncPreference(std::string_view raw)
{
    // A new enumerator has to join this list as well as the switch, or to_json would write a text
    // that from_json then refuses.
    for (auto p : {SyncPreference::waveform, SyncPreference::timecode})
        if (rawValue(p) == raw)
            return p;
    return std::nullopt;
}

std::optional<StampSettings::DropFrameMode> StampSettings::dropFrameMode(std::string_view raw)
{
    for (auto m : {DropFrameMode::followMaster, DropFrameMode::nonDrop, DropFrameMode::drop})
        if (rawValue(m) == raw)
            return m;
    return std::nullopt;
}

void to_json(Json& j, const StampSettings& s)
{
    j = Json::object();
    j["threshold"] = s.threshold;
    j["channelMode"] = s.channelMode;
    j["source"] = s.source;
    j["dropFrame"] = std::string(StampSettings::rawValue(s.dropFrame));
    j["useLTC"] = s.useLTC;
    j["windowSeconds"] = s.windowSeconds;
    j["masterOffsetFrames"] = s.masterOffsetFrames;
    j["prefer"] = std::string(StampSettings::rawValue(s.prefer));
}

namespace {

[[noreturn]] void unreadable(const char* key)
{
    throw StampError(std::string("The matching settings could not be read: \"") + key + "\" has an unknown value.");
}

// The member, or null when it is missing or JSON null.
const Json* member(const Json& j, const char* key)
{
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return nullptr;
    return &*it;
}

// Leaves the field as it is when the member is missing or null, which is how a default survives.
// Integers count as numbers too: a stored 30 reads as 30.0.
void readNumber(const Json& j, const char* key, double& field)
{
    if (const Json* v = member(j, key)) {
        if (!v->is_number())
            unreadable(key);
        field = v->get<double>();
    }
}

} // namespace

void from_json(const Json& j, StampSettings& settings)
{
    if (!j.is_object())
        throw StampError("The matching settings could not be read.");
    StampSettings s;
    readNumber(j, "threshold", s.threshold);
    if (const Json* v = member(j, "channelMode"))
        s.channelMode = v->get<ChannelMode>();
    if (const Json* v = member(j, "source"))
        s.source = v->get<TimecodeSource>();
    if (const Json* v = member(j, "dropFrame")) {
        // A value that is not a string ends like an unknown text: both leave mode empty and raise
        // the same error.
        auto mode = v->is_string() ? StampSettings::dropFrameMode(v->get<std::string>()) : std::nullopt;
        if (!mode)
            unreadable("dropFrame");
        s.dropFrame = *mode;
    }
    if (const Json* v = member(j, "useLTC")) {
        if (!v->is_boolean())
            unreadable("useLTC");
        s.useLTC = v->get<bool>();
    }
    readNumber(j, "windowSeconds", s.windowSeconds);
    readNumber(j, "masterOffsetFrames", s.masterOffsetFrames);
    if (const Json* v = member(j, "prefer")) {
        auto preference = v->is_string() ? StampSettings::syncPreference(v->get<std::string>()) : std::nullopt;
        if (!preference)
            unreadable("prefer");
        s.prefer = *preference;
    }
    settings = std::move(s);
}

} // namespace kn
