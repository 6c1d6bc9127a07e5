/*
 * Reads file times through statx and writes them through utimensat, both following symbolic links,
 * with system_clock points on the calling side. Both readers share one conversion from seconds and
 * nanoseconds; the writer does the reverse split itself.
 */
#include "core/io/FileTimes.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace kn::FileTimes {

namespace {

Clock::time_point fromTimespec(int64_t seconds, uint32_t nanoseconds)
{
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(seconds) +
                                                                         std::chrono::nanoseconds(nanoseconds)));
}

} // namespace

std::optional<Clock::time_point> modification(const std::filesystem::path& path)
{
    struct statx sx {};
    // A successful call may still leave a field unfilled; stx_mask says which ones the file system
    // supplied.
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_MTIME, &sx) != 0 || !(sx.stx_mask & STATX_MTIME))
        return std::nullopt;
    return fromTimespec(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
}

std::optional<Clock::time_point> creation(const std::filesystem::path& path)
{
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) != 0)
        return std::nullopt;
    if (sx.stx_mask & STATX_BTIME)
        return fromTimespec(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
    if (sx.stx_mask & STATX_MTIME)
        return fromTimespec(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    return std::nullopt;
}

bool setModification(const std::filesystem::path& path, Clock::time_point when)
{
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(ns / 1000000000);
    times[1].tv_nsec = static_cast<long>(ns % 1000000000);
    // Division rounds toward zero, but tv_nsec must lie in 0 to 999999999: -0.5 s splits into 0
    // and -500000000, then becomes -1 and 500000000.
    if (times[1].tv_nsec < 0) {
        times[1].tv_nsec += 1000000000;
        times[1].tv_sec -= 1;
    }
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

} // namespace kn::FileTimes
