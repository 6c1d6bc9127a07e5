#include "core/io/RegularFile.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "core/StampError.h"

namespace kn {

namespace {

[[noreturn]] void refuse(const std::filesystem::path& path)
{
    throw StampError(path.filename().string() + " is not a regular file");
}

} // namespace

int openRegularFile(const std::filesystem::path& path, int access, struct stat* status)
{
    // O_NONBLOCK only matters for what is refused below; regular files ignore it.
    const int fd = ::open(path.c_str(), access | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // A folder opened for writing fails before it can be looked at; it is
        // refused like one opened for reading.
        if (errno == EISDIR)
            refuse(path);
        throw std::system_error(errno, std::generic_category(), path.string());
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), path.string());
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        refuse(path);
    }
    if (status)
        *status = st;
    return fd;
}

void requireRegularFile(const std::filesystem::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        refuse(path);
}

} // namespace kn
