/*
 * Owns one open descriptor and does its reads and writes at explicit offsets, so no call depends
 * on a file position left by another. A descriptor of -1 marks a handle that is closed or moved
 * from, which the destructor and close() then leave alone. Failed system calls end in fail(),
 * which throws the errno with the path.
 */
#include "core/io/FileHandle.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/io/RegularFile.h"

namespace kn {

FileHandle::FileHandle(const std::filesystem::path& path, Mode mode) : path_(path)
{
    fd_ = openRegularFile(path, mode == Mode::update ? O_RDWR : O_RDONLY);
}

FileHandle::~FileHandle()
{
    // An error from this close is lost; a caller who needs to know of it calls close() first.
    if (fd_ >= 0)
        ::close(fd_);
}

FileHandle::FileHandle(FileHandle&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_)
{
    other.fd_ = -1;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept
{
    // Without this test a self-move would close the descriptor it is about to keep.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        path_ = std::move(other.path_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void FileHandle::fail(int error) const
{
    throw std::system_error(error, std::generic_category(), path_.string());
}

int64_t FileHandle::size() const
{
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        fail(errno);
    return st.st_size;
}

dev_t FileHandle::device() const
{
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        fail(errno);
    return st.st_dev;
}

ino_t FileHandle::inode() const
{
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        fail(errno);
    return st.st_ino;
}

// Stops early at the end of the file and returns what was there: with 10 bytes in the file,
// read(8, 4) gives 2 bytes, and an offset past the end gives none.
std::vector<uint8_t> FileHandle::read(int64_t offset, size_t count) const
{
    if (offset < 0)
        fail(EINVAL);
    std::vector<uint8_t> out(count);
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(fd_, out.data() + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    out.resize(done);
    return out;
}

void FileHandle::write(int64_t offset, std::span<const uint8_t> bytes)
{
    if (offset < 0)
        fail(EINVAL);
    size_t done = 0;
    // pwrite may take only part of the bytes, so the loop goes on from done. A failure midway
    // leaves the earlier part written.
    while (done < bytes.size()) {
        ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        if (n == 0)
            fail(EIO);
        done += static_cast<size_t>(n);
    }
}

void FileHandle::truncate(int64_t size)
{
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0)
        fail(errno);
}

void FileHandle::sync()
{
    if (::fsync(fd_) != 0)
        fail(errno);
}

void FileHandle::close()
{
    if (fd_ < 0)
        return;
    int fd = fd_;
    // Cleared before the close, so that when fail() throws, the destructor does not close a number
    // that may already belong to another file.
    fd_ = -1;
    if (::close(fd) != 0)
        fail(errno);
}

} // namespace kn
