// Hashes of the session's input records: every field in declaration order,
// an absent optional apart from false and true.

#include "session/sync/SessionCamera.h"
#include "session/sync/SessionMaster.h"

namespace kn {
namespace {

// Mixes v into h. The running h is shifted and added in as well, so the result depends on the
// order of the calls, not just on the values.
void combine(size_t& h, size_t v)
{
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
}

// Unset gives 0, false 1 and true 2, matching the three states that equality tells apart.
size_t optionalBool(const std::optional<bool>& v)
{
    return v ? (*v ? 2 : 1) : 0;
}

} // namespace
} // namespace kn

size_t std::hash<kn::SessionMaster>::operator()(const kn::SessionMaster& m) const noexcept
{
    size_t h = std::hash<kn::Uuid>{}(m.id);
    kn::combine(h, std::filesystem::hash_value(m.url));
    kn::combine(h, std::hash<std::string>{}(m.name));
    kn::combine(h, kn::optionalBool(m.reference));
    kn::combine(h, kn::optionalBool(m.track));
    return h;
}

size_t std::hash<kn::SessionCamera>::operator()(const kn::SessionCamera& c) const noexcept
{
    size_t h = std::hash<kn::Uuid>{}(c.id);
    kn::combine(h, std::hash<std::string>{}(c.name));
    kn::combine(h, std::filesystem::hash_value(c.folder));
    // The count goes in before the paths, marking where the list of varying length ends and the
    // later fields begin.
    kn::combine(h, c.clips.size());
    for (const auto& clip : c.clips)
        kn::combine(h, std::filesystem::hash_value(clip));
    kn::combine(h, c.trustOwnTC ? 1 : 0);
    // A field added to the record belongs here only if equality compares it too: equal cameras
    // must hash alike.
    kn::combine(h, kn::optionalBool(c.audioTrack));
    return h;
}
