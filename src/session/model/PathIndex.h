#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

namespace kn {

// Finds whether a path is among n paths kept elsewhere (a list of the
// session), comparing the paths' bytes. Made for one step of work on the
// main thread: it holds only positions in one flat table, so checking a
// hundred thousand paths costs a few hundred kilobytes and no allocation per
// path. The paths must not change while the index is used. Not thread-safe.
class PathIndex {
public:
    using PathAt = std::function<const std::filesystem::path&(size_t)>;

    PathIndex(size_t count, PathAt pathAt) : pathAt_(std::move(pathAt))
    {
        size_t size = 16;
        while (size < 2 * count)
            size *= 2;
        slots_.assign(size, kEmpty);
        for (size_t i = 0; i < count; ++i) {
            size_t at = slotOf(pathAt_(i).native());
            while (slots_[at] != kEmpty)
                at = (at + 1) & (slots_.size() - 1);
            slots_[at] = static_cast<uint32_t>(i);
        }
    }

    bool contains(const std::filesystem::path& path) const
    {
        const std::string_view bytes = path.native();
        for (size_t at = slotOf(bytes); slots_[at] != kEmpty; at = (at + 1) & (slots_.size() - 1))
            if (pathAt_(slots_[at]).native() == bytes)
                return true;
        return false;
    }

private:
    static constexpr uint32_t kEmpty = UINT32_MAX;

    size_t slotOf(std::string_view bytes) const { return std::hash<std::string_view>()(bytes) & (slots_.size() - 1); }

    PathAt pathAt_;
    std::vector<uint32_t> slots_; // positions, open addressing, at most half full
};

} // namespace kn
