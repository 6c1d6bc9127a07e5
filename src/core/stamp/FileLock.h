#pragma once

#include <filesystem>

#include <sys/types.h>

namespace kn {

// Holds one file for a stamp or a restore. The file is known by device and
// inode, so two path texts (a symbolic link, a second mount) of the same file
// still wait for each other. Blocks while another holder has it.
class FileLock {
public:
    FileLock(dev_t device, ino_t inode);
    // Locks the file the path names now; throws the file system's error.
    explicit FileLock(const std::filesystem::path& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    dev_t device() const { return device_; }
    ino_t inode() const { return inode_; }

private:
    void acquire();

    dev_t device_;
    ino_t inode_;
};

} // namespace kn
