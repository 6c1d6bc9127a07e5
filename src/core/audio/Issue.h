#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/Uuid.h"
#include "core/text/Json.h"

namespace kn {

// A finding about the master recordings that the user should see. Every
// issue made is a new one: two issues with equal texts are still different.
struct Issue {
    // Ordered info < warning < error; the raw values are the stored form.
    enum class Severity : int { info = 0, warning = 1, error = 2 };

    Uuid id = Uuid::random();
    Severity severity = Severity::info;
    std::string title;  // one line naming the finding and the file or take
    std::string detail; // one or two sentences for the user

    Issue() = default;
    Issue(Severity severity, std::string title, std::string detail)
        : severity(severity), title(std::move(title)), detail(std::move(detail))
    {
    }

    // Only 0, 1 and 2 name a severity.
    static std::optional<Severity> severityFromRaw(int64_t raw);
    static int rawValue(Severity s) { return static_cast<int>(s); }

    friend bool operator==(const Issue&, const Issue&) = default;
};

// A severity is stored as its raw integer; reading refuses any other value
// with a StampError.
void to_json(Json& j, const Issue::Severity& severity);
void from_json(const Json& j, Issue::Severity& severity);

} // namespace kn

template <>
struct std::hash<kn::Issue> {
    size_t operator()(const kn::Issue& issue) const noexcept
    {
        auto mix = [](size_t h, size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); };
        size_t h = std::hash<kn::Uuid>{}(issue.id);
        h = mix(h, std::hash<int>{}(static_cast<int>(issue.severity)));
        h = mix(h, std::hash<std::string>{}(issue.title));
        return mix(h, std::hash<std::string>{}(issue.detail));
    }
};
