/*
 * Reads enumerations stored as JSON objects: caseOf finds the case's name, and payload takes "_0"
 * from that case's value.
 */
#include "core/text/CaseJson.h"

#include "core/StampError.h"

namespace kn::caseJson {

std::string caseOf(const Json& j, std::initializer_list<std::string_view> known, std::string_view what)
{
    if (!j.is_object())
        throw StampError("A stored " + std::string(what) + " is not a JSON object.");
    std::string found;
    // Counting every match, not stopping at the first, also refuses an object holding two known
    // cases.
    int count = 0;
    for (std::string_view key : known) {
        if (j.contains(std::string(key))) {
            found = std::string(key);
            ++count;
        }
    }
    if (count != 1)
        throw StampError("Invalid number of keys found, expected one.");
    if (!j.at(found).is_object())
        throw StampError("A stored " + std::string(what) + " has no object under \"" + found + "\".");
    return found;
}

const Json& payload(const Json& value, std::string_view what)
{
    auto it = value.find("_0");
    if (it == value.end())
        throw StampError("A stored " + std::string(what) + " lacks its value \"_0\".");
    // This refers into value itself, so it must not outlive the caller's object.
    return *it;
}

} // namespace kn::caseJson
