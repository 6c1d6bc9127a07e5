#include "core/stamp/FileLock.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include <sys/stat.h>

namespace kn {

namespace {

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

FileLock::FileLock(dev_t device, ino_t inode) : device_(device), inode_(inode) { acquire(); }

FileLock::FileLock(const std::filesystem::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw std::system_error(errno, std::generic_category(), path.string());
    device_ = st.st_dev;
    inode_ = st.st_ino;
    acquire();
}

void FileLock::acquire()
{
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    r.released.wait(lock, [&] { return !r.held.count({device_, inode_}); });
    r.held.insert({device_, inode_});
}

FileLock::~FileLock()
{
    Registry& r = registry();
    {
        std::lock_guard lock(r.mutex);
        r.held.erase({device_, inode_});
    }
    r.released.notify_all();
}

} // namespace kn
