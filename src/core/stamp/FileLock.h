#pragma once

#include <filesystem>

#include <sys/types.h>

namespace kn {

// Holds one file for a stamp or a restore. The file is known by device and
// inode, so two path texts (a symbolic link, a second mount) of the same file
// still wait for each other; an advisory lock (flock) on the file makes other
// processes of the program wait too. Blocks while another holder has it.
class FileLock {
public:
    // Locks the file the path names now; throws the file system's error.
    explicit FileLock(const std::filesystem::path& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    dev_t device() const { return device_; }
    ino_t inode() const { return inode_; }

private:
    int fd_ = -1;
    dev_t device_;
    ino_t inode_;
};

} // namespace kn
