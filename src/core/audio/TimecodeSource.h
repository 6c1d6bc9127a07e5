#pragma once

#include <functional>
#include <string>

#include "core/text/Json.h"

namespace kn {

// The job's choice of start timecode: a typed start (which then governs every
// position of the masters), automatic (the masters' own LTC or embedded
// timecode), or the clock time of the earliest master recording.
class TimecodeSource {
public:
    enum class Kind { manual, automatic, earliestCreation };

    // A new source is automatic.
    TimecodeSource() = default;

    // The typed text is kept as typed and parsed only when applied.
    static TimecodeSource manual(std::string text) { return TimecodeSource(Kind::manual, std::move(text)); }
    static TimecodeSource automatic() { return TimecodeSource(Kind::automatic, {}); }
    static TimecodeSource earliestCreation() { return TimecodeSource(Kind::earliestCreation, {}); }

    Kind kind() const { return kind_; }
    bool isManual() const { return kind_ == Kind::manual; }
    // The typed start; empty unless manual.
    const std::string& manualText() const { return text_; }

    friend bool operator==(const TimecodeSource&, const TimecodeSource&) = default;

private:
    TimecodeSource(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_ = Kind::automatic;
    std::string text_;
};

// {"manual": {"_0": "10:00:00:00"}}, {"auto": {}} or {"earliestCreation": {}}.
// Reading ignores unknown members and throws a StampError when not exactly one
// known case is present ("Invalid number of keys found, expected one.") or a
// case's value has the wrong form.
void to_json(Json& j, const TimecodeSource& source);
void from_json(const Json& j, TimecodeSource& source);

} // namespace kn

template <>
struct std::hash<kn::TimecodeSource> {
    size_t operator()(const kn::TimecodeSource& s) const noexcept
    {
        size_t h = std::hash<int>{}(static_cast<int>(s.kind()));
        return h ^ (std::hash<std::string>{}(s.manualText()) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};
