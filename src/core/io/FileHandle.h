#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include <sys/types.h>

namespace kn {

// An open file descriptor that closes itself. Every failure throws
// std::system_error carrying the system's reason and the path.
class FileHandle {
public:
    enum class Mode { read, update };

    // `update` opens an existing file for reading and writing; it never creates
    // or truncates.
    FileHandle(const std::filesystem::path& path, Mode mode);
    ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }

    int64_t size() const;
    dev_t device() const;
    ino_t inode() const;

    // Up to `count` bytes at `offset`; fewer where the file ends.
    std::vector<uint8_t> read(int64_t offset, size_t count) const;
    // All the bytes at `offset`, or throws.
    void write(int64_t offset, std::span<const uint8_t> bytes);
    void truncate(int64_t size);
    void sync();
    // Closes now and reports the close's own error.
    void close();

private:
    [[noreturn]] void fail(int error) const;

    std::filesystem::path path_;
    int fd_ = -1;
};

} // namespace kn
