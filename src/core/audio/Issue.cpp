/*
 * Turns severities into raw integers and back; reading relies on severityFromRaw, so a severity
 * missing from its switch can be written but not read.
 */
#include "core/audio/Issue.h"

#include "core/StampError.h"

namespace kn {

std::optional<Issue::Severity> Issue::severityFromRaw(int64_t raw)
{
    switch (raw) {
    case 0:
        return Severity::info;
    case 1:
        return Severity::warning;
    case 2:
        return Severity::error;
    default:
        return std::nullopt;
    }
}

void to_json(Json& j, const Issue::Severity& severity)
{
    j = Issue::rawValue(severity);
}

void from_json(const Json& j, Issue::Severity& severity)
{
    std::optional<Issue::Severity> s;
    // A 1.0 or "1" is no JSON integer, so s stays empty and is refused.
    if (j.is_number_integer())
        s = Issue::severityFromRaw(j.get<int64_t>());
    if (!s)
        throw StampError("A stored severity is not one of 0, 1 and 2.");
    severity = *s;
}

} // namespace kn
