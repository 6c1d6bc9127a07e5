#include "core/io/AtomicFile.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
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

// Writes and flushes `bytes` into a new temporary file beside `target` and
// gives its path and its still open, locked descriptor (closed by finish());
// on failure nothing is left and the errno is given instead.
struct Written {
    std::filesystem::path temp;
    int fd = -1;
    int error = 0;

    // Closes the descriptor, which ends the lock; the close of a file that was
    // flushed already can still report a late write error.
    int finish()
    {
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
    const auto removeTemps = [&temps](size_t from) {
        for (size_t i = from; i < temps.size(); ++i)
            ::unlink(temps[i].temp.c_str());
        for (Written& written : temps)
            written.finish();
    };
    for (const FileContent& file : files) {
        // A folder in the target's place would refuse the rename only after
        // the files before it were replaced: it fails the set here instead.
        struct stat st {};
        if (::lstat(file.target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            removeTemps(0);
            throw AtomicWriteError(failureText(file.target, EISDIR), 0);
        }
        Written written = writeTemporary(file.target, file.bytes);
        if (written.error != 0) {
            removeTemps(0);
            throw AtomicWriteError(failureText(file.target, written.error), 0);
        }
        temps.push_back(std::move(written));
    }
    for (size_t i = 0; i < files.size(); ++i) {
        if (::rename(temps[i].temp.c_str(), files[i].target.c_str()) != 0) {
            const int error = errno;
            removeTemps(i);
            throw AtomicWriteError(failureText(files[i].target, error), i);
        }
    }
    for (Written& written : temps)
        written.finish();
    std::vector<std::filesystem::path> folders;
    for (const FileContent& file : files) {
        if (std::find(folders.begin(), folders.end(), file.target.parent_path()) == folders.end()) {
            folders.push_back(file.target.parent_path());
            syncFolder(file.target);
        }
    }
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
