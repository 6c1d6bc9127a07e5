/*
 * Writes the bytes to a hidden file beside the target and renames it into place as the last step.
 * Mode, flush and close all come before the rename, so an error in one of them is reported while
 * the old file still stands.
 */
#include "core/io/AtomicWrite.h"

#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kn {

void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes, mode_t mode)
{
    std::filesystem::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    // For "a/b.txt" the template is "a/.b.txt.XXXXXX"; mkostemp overwrites the six X's in place,
    // so temp then holds the real name.
    std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), target.string());
    // The error comes in as a value because close and unlink may change errno.
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw std::system_error(error, std::generic_category(), target.string());
    };
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(n < 0 ? errno : EIO);
        done += static_cast<size_t>(n);
    }
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0)
        fail(errno);
    // The descriptor is given up even when close fails, so fail(), which would close it again, is
    // not used here.
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        throw std::system_error(error, std::generic_category(), target.string());
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        throw std::system_error(error, std::generic_category(), target.string());
    }
}

} // namespace kn
