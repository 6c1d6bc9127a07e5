#pragma once

#include <cstddef>
#include <functional>

#include "core/Uuid.h"

namespace kn {

// Which timecode the synced timeline shows: the master audio's, a start at
// 01:00:00:00 or 00:00:00:00, a camera's, or an audio file's that is not
// master audio. A plain value; the camera and audio choices name their entry
// by its id, so renaming the entry keeps the choice.
struct ClockChoice {
    // In the order of the "Timecode from" items; the numbers feed the hash.
    enum class Kind { master = 0, oneHour = 1, zero = 2, camera = 3, audio = 4 };

    Kind kind = Kind::master;
    Uuid id; // the camera's or audio file's id; all zero for the other kinds

    static ClockChoice master() { return {}; }
    static ClockChoice oneHour() { return {Kind::oneHour, {}}; }
    static ClockChoice zero() { return {Kind::zero, {}}; }
    static ClockChoice camera(const Uuid& id) { return {Kind::camera, id}; }
    static ClockChoice audio(const Uuid& id) { return {Kind::audio, id}; }

    bool namesEntry() const { return kind == Kind::camera || kind == Kind::audio; }

    // Same kind, and for a camera or audio file the same id; the id of the
    // other kinds never counts.
    friend bool operator==(const ClockChoice& a, const ClockChoice& b)
    {
        return a.kind == b.kind && (!a.namesEntry() || a.id == b.id);
    }
};

} // namespace kn

template <>
struct std::hash<kn::ClockChoice> {
    size_t operator()(const kn::ClockChoice& c) const noexcept
    {
        const size_t h = std::hash<int>{}(static_cast<int>(c.kind));
        if (!c.namesEntry())
            return h;
        return h ^ (std::hash<kn::Uuid>{}(c.id) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};
