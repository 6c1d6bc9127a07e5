#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include <sys/types.h>

namespace kn {

class MappingWatch;

// A whole regular file mapped read-only for as long as the object lives.
// Throws std::system_error carrying the system's reason when the file cannot be
// opened or mapped, and the StampError "<name> is not a regular file" for a
// FIFO, a device or a folder (refused without blocking); an empty file maps to
// an empty span.
//
// A file shortened while it is mapped never crashes a read of bytes(): the lost
// pages read as zeros instead (see MappingWatch). Readers ask hasShrunk() and
// hasLostPages() after reading and refuse what they read when either says yes.
//
// The pages are unmapped when the object goes, or, when an UnmapBatch is open
// on the thread that lets it go, together with the batch's others when the
// batch ends.
class MappedFile {
public:
    explicit MappedFile(const std::filesystem::path& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;

    std::span<const uint8_t> bytes() const { return {data_, size_}; }
    size_t size() const { return size_; }
    const std::filesystem::path& path() const { return path_; }

    // The file (the same one, not another put at its path) is now shorter than
    // the mapping. A call costs one stat of the path.
    bool hasShrunk() const;
    // A read met a page the system could no longer give: the file was cut
    // short at some moment, or its disk or share failed.
    bool hasLostPages() const;

private:
    void release() noexcept;

    std::filesystem::path path_;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::unique_ptr<MappingWatch> watch_;
};

} // namespace kn
