#include "core/io/AtomicFile.h"

#include <cerrno>
#include <random>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace kn {

namespace {

[[noreturn]] void fail(int error, const std::filesystem::path& path)
{
    throw std::system_error(error, std::generic_category(), path.filename().string());
}

// A name no other writer uses: O_EXCL refuses one that exists.
std::filesystem::path tempName(const std::filesystem::path& path)
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::string name = "." + path.filename().string() + ".";
    static const char* digits = "0123456789abcdef";
    uint64_t n = random();
    for (int i = 0; i < 12; ++i, n >>= 4)
        name += digits[n & 0xF];
    return path.parent_path() / name;
}

} // namespace

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes)
{
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = tempName(path);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            fail(errno, path);
    }
    if (fd < 0)
        fail(EEXIST, path);
    auto abandon = [&](int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        fail(error, path);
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
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        fail(error, path);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        fail(error, path);
    }
}

} // namespace kn
