#include "core/io/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "core/StampError.h"

namespace kn {

namespace {

std::string reason(int error)
{
    return std::strerror(error);
}

[[noreturn]] void fail(const std::filesystem::path& target, int error)
{
    std::filesystem::path folder = target.parent_path();
    throw StampError("The file \"" + target.filename().string() + "\" could not be saved in the folder \"" +
                     (folder.empty() ? std::string(".") : folder.string()) + "\" (" + reason(error) + ").");
}

// A hidden name beside the target that no one else is using: O_EXCL makes the
// creation fail rather than open someone's file.
int createTemporary(const std::filesystem::path& target, std::filesystem::path& temp)
{
    std::random_device seed;
    std::mt19937_64 random(seed());
    std::filesystem::path folder = target.parent_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
        temp = folder / ("." + target.filename().string() + "." + suffix + ".tmp");
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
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

} // namespace

void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes)
{
    if (target.filename().empty())
        fail(target, EISDIR);
    std::filesystem::path temp;
    int fd = createTemporary(target, temp);
    if (fd < 0)
        fail(target, errno);
    auto abandon = [&](int error) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temp.c_str());
        fail(target, error);
    };
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            abandon(n < 0 ? errno : EIO);
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0)
        abandon(errno);
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        abandon(errno);
    if (::rename(temp.c_str(), target.c_str()) != 0)
        abandon(errno);
    syncFolder(target);
}

} // namespace kn
