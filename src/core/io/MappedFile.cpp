#include "core/io/MappedFile.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/io/MappingWatch.h"
#include "core/io/RegularFile.h"
#include "core/io/UnmapBatch.h"

namespace kn {

namespace {
struct FdCloser {
    int fd;
    ~FdCloser() { if (fd >= 0) ::close(fd); }
};
} // namespace

MappedFile::MappedFile(const std::filesystem::path& path) : path_(path)
{
    struct stat st {};
    FdCloser closer{openRegularFile(path, O_RDONLY, &st)};
    device_ = st.st_dev;
    inode_ = st.st_ino;
    size_ = static_cast<size_t>(st.st_size);
    if (size_ == 0)
        return;
    void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, closer.fd, 0);
    if (p == MAP_FAILED) {
        size_ = 0;
        throw std::system_error(errno, std::generic_category(), path.string());
    }
    data_ = static_cast<const uint8_t*>(p);
    watch_ = std::make_unique<MappingWatch>(data_, size_);
}

MappedFile::~MappedFile() { release(); }

MappedFile::MappedFile(MappedFile&& other) noexcept
    : path_(std::move(other.path_)), data_(other.data_), size_(other.size_), device_(other.device_),
      inode_(other.inode_), watch_(std::move(other.watch_))
{
    other.data_ = nullptr;
    other.size_ = 0;
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept
{
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        data_ = other.data_;
        size_ = other.size_;
        device_ = other.device_;
        inode_ = other.inode_;
        watch_ = std::move(other.watch_);
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

bool MappedFile::hasShrunk() const
{
    // A read inside the page that holds the file's new end meets no lost page:
    // the bytes past the end read as zeros. Only the file's size tells.
    struct stat st {};
    if (size_ == 0 || ::stat(path_.c_str(), &st) != 0)
        return false; // gone from its folder: the mapped file itself lives on unchanged
    if (st.st_dev != device_ || st.st_ino != inode_)
        return false; // another file took the name; ours is the one still mapped
    return static_cast<uint64_t>(st.st_size) < size_;
}

bool MappedFile::hasLostPages() const
{
    return watch_ && watch_->faulted();
}

void MappedFile::release() noexcept
{
    // The watch ends before the pages go, so the handler never patches memory
    // that is no longer ours.
    watch_.reset();
    if (data_ && !UnmapBatch::take(data_, size_))
        ::munmap(const_cast<uint8_t*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
}

} // namespace kn
