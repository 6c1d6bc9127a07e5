#include "support/SharedFixture.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/Process.h"
#include "support/TempDir.h"

namespace kn::test {

namespace {

namespace fs = std::filesystem;

// Holds an exclusive lock on a file for its lifetime; the lock goes with the
// descriptor, also when the process dies.
class FileLock {
public:
    explicit FileLock(const fs::path& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644))
    {
        if (fd_ < 0)
            throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                const int error = errno;
                ::close(fd_);
                throw std::system_error(error, std::generic_category(), "cannot lock " + path.string());
            }
        }
    }
    ~FileLock() { ::close(fd_); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_;
};

// Makes the fixture into an empty folder; false when the maker added a test
// failure, so that the folder is not trusted by anyone else.
bool makeInto(const fs::path& folder, const FixtureMaker& make)
{
    fs::remove_all(folder);
    fs::create_directories(folder);
    try {
        make(folder);
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        throw;
    }
    return !::testing::Test::HasFailure();
}

// In the cache folder CTest names: made by the first process that asks, under
// a lock, and marked as whole only when its maker succeeded.
fs::path cachedFixture(const fs::path& cache, const std::string& name, const FixtureMaker& make)
{
    fs::create_directories(cache);
    const fs::path folder = cache / name;
    const fs::path made = cache / (name + ".made");
    FileLock lock(cache / (name + ".lock"));
    if (fs::exists(made))
        return folder;
    if (makeInto(folder, make))
        writeAll(made, "");
    return folder;
}

} // namespace

fs::path sharedFixture(const std::string& name, const FixtureMaker& make)
{
    if (name.empty() || name.find('/') != std::string::npos || name.starts_with("."))
        throw std::invalid_argument("a fixture name must be a plain file name: " + name);

    static std::mutex mutex;
    static std::map<std::string, fs::path> known;
    static std::map<std::string, std::unique_ptr<TempDir>> ownFolders;
    std::lock_guard guard(mutex);
    if (const auto found = known.find(name); found != known.end())
        return found->second;

    fs::path folder;
    if (const char* cache = std::getenv("KN_TEST_CACHE"); cache && *cache) {
        folder = cachedFixture(cache, name, make);
    } else {
        auto own = std::make_unique<TempDir>();
        folder = own->path() / name;
        makeInto(folder, make);
        ownFolders.emplace(name, std::move(own));
    }
    known.emplace(name, folder);
    return folder;
}

} // namespace kn::test
