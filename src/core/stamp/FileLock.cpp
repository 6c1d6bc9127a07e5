#include "core/stamp/FileLock.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kn {

namespace {

// Threads of this process wait here, so that only one of them at a time asks
// for the flock (which would also serialise them, but this keeps the order
// plain and costs no descriptor per waiting thread).
struct Registry {
    std::mutex mutex;
    std::condition_variable released;
    std::set<std::pair<dev_t, ino_t>> held;
};

Registry& registry()
{
    static Registry r;
    return r;
}

} // namespace

FileLock::FileLock(const std::filesystem::path& path)
{
    // Read-only and without waiting: a read-only file can still be locked,
    // and a FIFO put where a movie was expected never blocks the open.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        throw std::system_error(errno, std::generic_category(), path.string());
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        int error = errno;
        ::close(fd_);
        throw std::system_error(error, std::generic_category(), path.string());
    }
    device_ = st.st_dev;
    inode_ = st.st_ino;

    Registry& r = registry();
    {
        std::unique_lock lock(r.mutex);
        r.released.wait(lock, [&] { return !r.held.count({device_, inode_}); });
        r.held.insert({device_, inode_});
    }
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR)
            continue;
        int error = errno;
        {
            std::lock_guard lock(r.mutex);
            r.held.erase({device_, inode_});
        }
        r.released.notify_all();
        ::close(fd_);
        throw std::system_error(error, std::generic_category(), path.string());
    }
}

FileLock::~FileLock()
{
    ::close(fd_); // releases the flock
    Registry& r = registry();
    {
        std::lock_guard lock(r.mutex);
        r.held.erase({device_, inode_});
    }
    r.released.notify_all();
}

} // namespace kn
