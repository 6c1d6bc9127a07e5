#include "session/sync/MixFolder.h"

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Uuid.h"
#include "core/io/FileUrl.h"

namespace kn {

namespace {

constexpr std::string_view kPrefix = "dlm-mix-";

std::filesystem::path temporaryFolder()
{
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : folder;
}

// The names MixFolder gives: the prefix and a UUID in its standard text form.
bool isMixFolderName(std::string_view name)
{
    if (name.substr(0, kPrefix.size()) != kPrefix)
        return false;
    const std::string_view id = name.substr(kPrefix.size());
    const std::optional<Uuid> uuid = Uuid::parse(id);
    return uuid && uuid->description() == id;
}

// The folder `name` in `parent`, opened without following a link; -1 when it
// is not a folder of ours.
int openOwnFolder(int parent, const char* name)
{
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool untouchedSince(int fd, std::chrono::seconds age)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    const auto changed = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
    return std::chrono::system_clock::now() - changed >= age;
}

} // namespace

MixFolder::MixFolder() : path_(normalPath(temporaryFolder() / (std::string(kPrefix) + Uuid::random().description())))
{
    std::error_code ec;
    std::filesystem::create_directories(path_.parent_path(), ec);
    // Made here, never taken over: a folder of that name that is there
    // already is not ours.
    if (::mkdir(path_.c_str(), 0700) != 0)
        return;
    made_ = true;
    lock_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (lock_ >= 0)
        ::flock(lock_, LOCK_EX | LOCK_NB);
}

MixFolder::~MixFolder()
{
    remove();
    if (lock_ >= 0)
        ::close(lock_);
}

void MixFolder::remove()
{
    if (made_)
        removeTemporaryItem(path_);
}

void removeTemporaryItem(const std::filesystem::path& path)
{
    if (path.empty())
        return;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

int removeStaleMixFolders(std::chrono::seconds untouchedFor)
{
    const std::filesystem::path folder = temporaryFolder();
    const int parent = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return 0;
    DIR* listing = ::fdopendir(parent);
    if (!listing) {
        ::close(parent);
        return 0;
    }
    int removed = 0;
    while (const struct dirent* entry = ::readdir(listing)) {
        if (!isMixFolderName(entry->d_name))
            continue;
        const int fd = openOwnFolder(::dirfd(listing), entry->d_name);
        if (fd < 0)
            continue;
        // A running program holds the lock; one that ended let it go. The
        // lock is kept while the folder goes, so no start of ours can take it
        // up meanwhile.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && untouchedSince(fd, untouchedFor)) {
            std::error_code ec;
            removed += std::filesystem::remove_all(folder / entry->d_name, ec) > 0 && !ec;
        }
        ::close(fd);
    }
    ::closedir(listing);
    return removed;
}

} // namespace kn
