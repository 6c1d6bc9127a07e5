#include "core/io/AtomicFile.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kn {

namespace {

constexpr std::string_view kTemporaryPrefix = ".kn-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr size_t kTemporaryDigits = 16;
// A temporary file younger than this is never taken for a leftover: it may
// have been made a moment ago by a save that has not locked it yet.
constexpr std::chrono::seconds kLeftoverAge{10};

std::string reason(int error)
{
    return std::strerror(error);
}

std::string failureText(const std::filesystem::path& target, int error)
{
    std::filesystem::path folder = target.parent_path();
    return "The file \"" + target.filename().string() + "\" could not be saved in the folder \"" +
           (folder.empty() ? std::string(".") : folder.string()) + "\" (" + reason(error) + ").";
}

// A hidden name beside the target that no one else is using: O_EXCL makes the
// creation fail rather than open someone's file.
int createTemporary(const std::filesystem::path& target, std::filesystem::path& temp)
{
    std::random_device seed;
    std::mt19937_64 random(seed());
    std::filesystem::path folder = target.parent_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        char digits[kTemporaryDigits + 1];
        std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random()));
        temp = folder / (std::string(kTemporaryPrefix) + digits + std::string(kTemporarySuffix));
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // Held until the file is renamed or removed: a save running in
            // another process never takes it for a leftover of a killed one.
            ::flock(fd, LOCK_EX);
            return fd;
        }
        if (errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

bool isTemporaryName(std::string_view name)
{
    if (name.size() != kTemporaryPrefix.size() + kTemporaryDigits + kTemporarySuffix.size() ||
        !name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix))
        return false;
    for (char c : name.substr(kTemporaryPrefix.size(), kTemporaryDigits)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

void syncFolder(const std::filesystem::path& target)
{
    std::filesystem::path folder = target.parent_path();
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return; // the rename is done; a folder we may not open for reading cannot be flushed by us
    ::fsync(fd);
    ::close(fd);
}

// How a new file went into its target's place, which says how the old state
// is put back when a later file of the set cannot follow.
enum class Placed { notYet, created, exchanged, replaced };

// Writes and flushes `bytes` into a new temporary file beside `target` and
// gives its path and its still open, locked descriptor (closed by finish());
// on failure nothing is left and the errno is given instead.
struct Written {
    // What lies under the temporary name and is removed at the end: the new
    // file until it is put in place, then the old file it was exchanged with.
    std::filesystem::path temp;
    int fd = -1;
    int error = 0;
    Placed placed = Placed::notYet;
    int oldFileLock = -1; // on the old file while it waits under the temporary name

    // Closes the descriptors, which ends the locks; the close of a file that
    // was flushed already can still report a late write error.
    int finish()
    {
        if (oldFileLock >= 0)
            ::close(oldFileLock);
        oldFileLock = -1;
        if (fd < 0)
            return 0;
        const int closed = ::close(fd);
        fd = -1;
        return closed == 0 ? 0 : errno;
    }
};

Written writeTemporary(const std::filesystem::path& target, std::string_view bytes)
{
    Written written;
    if (target.filename().empty()) {
        written.error = EISDIR;
        return written;
    }
    int fd = createTemporary(target, written.temp);
    if (fd < 0) {
        written.error = errno;
        written.temp.clear();
        return written;
    }
    const auto abandon = [&](int error) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(written.temp.c_str());
        written.temp.clear();
        written.error = error;
        return written;
    };
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return abandon(n < 0 ? errno : EIO);
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0)
        return abandon(errno);
    written.fd = fd;
    return written;
}

std::mutex& renameHookMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::function<int(const std::filesystem::path&, RenameStep)>& renameHook()
{
    static std::function<int(const std::filesystem::path&, RenameStep)> hook;
    return hook;
}

// One rename of a set, through the test seam.
int renameFile(const std::filesystem::path& from, const std::filesystem::path& to, RenameStep step)
{
    std::function<int(const std::filesystem::path&, RenameStep)> hook;
    {
        const std::lock_guard lock(renameHookMutex());
        hook = renameHook();
    }
    if (hook) {
        if (const int error = hook(to, step); error != 0) {
            errno = error;
            return -1;
        }
    }
    const unsigned flags = step == RenameStep::exchange ? RENAME_EXCHANGE
                           : step == RenameStep::create ? RENAME_NOREPLACE
                                                        : 0;
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags);
}

// The file system cannot exchange two files, or cannot refuse to replace one
// (exFAT, some network and FUSE file systems).
bool isUnsupported(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// A lock on the regular file at `target`, the one about to be set aside under
// a temporary name: removeUnfinishedWrites in another process never takes it
// for a leftover while it may still have to go back. Anything else is left
// unopened (a FIFO, a device) and is never taken for a leftover anyway.
int lockOldFile(const std::filesystem::path& target)
{
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    const int fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    // Shared: the cleanup asks for an exclusive one. A lock some other program
    // holds already keeps the cleanup away just as well.
    ::flock(fd, LOCK_SH | LOCK_NB);
    return fd;
}

// Puts the written file in the target's place so that it can be undone: an
// old file is exchanged with the new one, which is as atomic for a reader as
// a rename, and waits under the temporary name; a missing one is created.
// Where the file system cannot exchange, a plain rename replaces the old file
// for good. Gives 0 or the errno.
int putInPlace(Written& written, const std::filesystem::path& target)
{
    written.oldFileLock = lockOldFile(target);
    // A file that appears in the target's place meanwhile is exchanged in turn.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (renameFile(written.temp, target, RenameStep::exchange) == 0) {
            struct stat st {};
            if (::lstat(written.temp.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                // A folder made there since the check was set aside: it goes
                // back, and the file cannot be put there.
                renameFile(written.temp, target, RenameStep::exchange);
                return EISDIR;
            }
            written.placed = Placed::exchanged;
            return 0;
        }
        if (errno == ENOENT) {
            if (renameFile(written.temp, target, RenameStep::create) == 0 ||
                (isUnsupported(errno) && renameFile(written.temp, target, RenameStep::replace) == 0)) {
                written.placed = Placed::created;
                written.temp.clear();
                return 0;
            }
            if (errno == EEXIST)
                continue;
            return errno;
        }
        if (!isUnsupported(errno))
            return errno;
        if (renameFile(written.temp, target, RenameStep::replace) != 0)
            return errno;
        written.placed = Placed::replaced;
        written.temp.clear();
        return 0;
    }
    return EEXIST;
}

// Undoes putInPlace: the old file goes back, or the new one goes when there
// was none. False when that cannot be done (a plain rename replaced the old
// file, or the file system refuses now).
bool putBack(Written& written, const std::filesystem::path& target)
{
    switch (written.placed) {
    case Placed::notYet:
        return true;
    case Placed::exchanged:
        if (renameFile(written.temp, target, RenameStep::putBack) != 0)
            return false;
        written.temp.clear();
        written.placed = Placed::notYet;
        return true;
    case Placed::created:
        if (::unlink(target.c_str()) != 0)
            return false;
        written.placed = Placed::notYet;
        return true;
    case Placed::replaced:
        return false;
    }
    return false;
}

} // namespace

void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes)
{
    Written written = writeTemporary(target, bytes);
    if (written.error != 0)
        throw StampError(failureText(target, written.error));
    if (::rename(written.temp.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(written.temp.c_str());
        written.finish();
        throw StampError(failureText(target, error));
    }
    const int closeError = written.finish();
    syncFolder(target);
    if (closeError != 0)
        throw StampError(failureText(target, closeError));
}

void writeFilesAtomically(const std::vector<FileContent>& files)
{
    std::vector<Written> temps;
    // Whatever still lies under a temporary name goes: a new file not put in
    // place, or an old one set aside. Removed before the locks end.
    const auto discardTemps = [&temps] {
        for (Written& written : temps) {
            if (!written.temp.empty())
                ::unlink(written.temp.c_str());
            written.finish();
        }
    };
    for (const FileContent& file : files) {
        // A folder in the target's place is refused before any file is put in
        // place: nothing is moved, not even for a moment.
        struct stat st {};
        if (::lstat(file.target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            discardTemps();
            throw AtomicWriteError(failureText(file.target, EISDIR), 0);
        }
        Written written = writeTemporary(file.target, file.bytes);
        if (written.error != 0) {
            discardTemps();
            throw AtomicWriteError(failureText(file.target, written.error), 0);
        }
        temps.push_back(std::move(written));
    }
    for (size_t i = 0; i < files.size(); ++i) {
        const int error = putInPlace(temps[i], files[i].target);
        if (error != 0) {
            // The set fails as one: the files already in place give way to
            // the old ones again, the last first.
            size_t replaced = i;
            while (replaced > 0 && putBack(temps[replaced - 1], files[replaced - 1].target))
                --replaced;
            discardTemps();
            throw AtomicWriteError(failureText(files[i].target, error), replaced);
        }
    }
    discardTemps();
    std::vector<std::filesystem::path> folders;
    for (const FileContent& file : files) {
        if (std::find(folders.begin(), folders.end(), file.target.parent_path()) == folders.end()) {
            folders.push_back(file.target.parent_path());
            syncFolder(file.target);
        }
    }
}

void setRenameHookForTesting(std::function<int(const std::filesystem::path& target, RenameStep step)> hook)
{
    const std::lock_guard lock(renameHookMutex());
    renameHook() = std::move(hook);
}

void removeUnfinishedWrites(const std::filesystem::path& folder)
{
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::filesystem::path& path = it->path();
        if (!isTemporaryName(path.filename().native()))
            continue;
        // Opened without following a link and without blocking on a FIFO; a
        // file whose lock is held belongs to a save still running.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        const bool mine = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid();
        const bool old = mine && std::chrono::system_clock::now().time_since_epoch() -
                                         std::chrono::seconds(st.st_mtim.tv_sec) >= kLeftoverAge;
        if (old && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.c_str());
        ::close(fd);
    }
}

} // namespace kn
