#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/text/Json.h"

// The stored form of an enumeration whose cases may carry a value: an object
// with exactly one member named after the case, whose value is an object
// (empty, or holding the payload under "_0").
namespace kn::caseJson {

// The one known case present in j, with its value checked to be an object.
// Unknown members are ignored. Throws a StampError naming `what` (for
// example "timecode source") when j is not an object or the case's value is
// not one, and "Invalid number of keys found, expected one." when not
// exactly one known case is present.
std::string caseOf(const Json& j, std::initializer_list<std::string_view> known, std::string_view what);

// The payload "_0" of a case's value; throws a StampError when it is missing.
const Json& payload(const Json& value, std::string_view what);

} // namespace kn::caseJson
