// Probing crafted camera files that amplify a careless reader's work: an MXF
// file whose metadata names the same things thousands of times, and MP4 files
// of tiny boxes (in the movie box, and at the top level). Each probe runs in a
// child process of its own, which reports its time and the growth of its peak
// resident memory. Goal: linear in the file's size, and under 1 s and 100 MB
// for a file of 3 MB.
//
//   build/bench/hostile_media_bench [largest MB, default 64]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/media/MXFFile.h"
#include "core/media/MovieInfo.h"
#include "core/text/Format.h"
#include "support/HostileMedia.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace {

// A value of /proc/self/status in bytes ("VmRSS", "VmHWM").
long long statusBytes(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return std::atoll(line.c_str() + prefix.size()) * 1024;
    return -1;
}

struct Result {
    double seconds = 0;
    long long peakBytes = 0; // growth of the peak over the resident memory before the probe
    char outcome[160] = {};
};

// Runs the probe in a child and gives what it measured.
Result measure(const std::function<std::string()>& probe)
{
    int fds[2];
    if (::pipe(fds) != 0)
        std::exit(1);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        // Memory the heap holds free but resident would be reused without
        // growing the resident size: give it back first, then start the peak
        // afresh at the current size.
        ::malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        Result r;
        const long long before = statusBytes("VmRSS");
        const auto t0 = std::chrono::steady_clock::now();
        const std::string outcome = probe();
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        r.peakBytes = statusBytes("VmHWM") - before;
        std::snprintf(r.outcome, sizeof r.outcome, "%s", outcome.c_str());
        if (::write(fds[1], &r, sizeof r) != static_cast<ssize_t>(sizeof r))
            std::_Exit(2);
        std::_Exit(0);
    }
    ::close(fds[1]);
    Result r;
    if (::read(fds[0], &r, sizeof r) != static_cast<ssize_t>(sizeof r))
        std::snprintf(r.outcome, sizeof r.outcome, "(the probe died)");
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    return r;
}

std::string mxfOutcome(const std::filesystem::path& path)
{
    try {
        kn::MXFFile f(path);
        return std::to_string(f.tracks().size()) + " sound tracks";
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::string movieOutcome(const std::filesystem::path& path)
{
    try {
        kn::MovieInfo info = kn::MovieInfo::read(path);
        return "read: " + std::to_string(info.top.size()) + " top-level boxes";
    } catch (const std::exception& e) {
        return e.what();
    }
}

struct Kind {
    const char* name;
    std::function<std::string(size_t bytes)> make;
    std::function<std::string(const std::filesystem::path&)> probe;
    const char* extension;
};

} // namespace

int main(int argc, char** argv)
{
    const int largest = argc > 1 ? std::max(1, std::atoi(argv[1])) : 64;
    const std::vector<Kind> kinds{
        {"MXF metadata named over and over", [](size_t n) { return kn::test::amplifyingMxf(n); }, mxfOutcome,
         ".mxf"},
        {"MP4 movie box of 8-byte boxes", [](size_t n) { return kn::test::manyBoxMovie(n / 8); }, movieOutcome,
         ".mp4"},
        {"MP4 top level of 8-byte boxes", [](size_t n) { return kn::test::manyTopLevelBoxes(n / 8); }, movieOutcome,
         ".mp4"},
    };
    std::vector<int> sizes{1, 2, 3};
    for (int mb = 8; mb <= largest; mb *= 2)
        sizes.push_back(mb);

    kn::test::TempDir dir;
    bool goalMet = true;
    for (const Kind& kind : kinds) {
        std::printf("\n%s\n", kind.name);
        std::printf("  %8s %9s %9s %10s %9s  %s\n", "MB", "seconds", "s per MB", "peak MB", "MB per MB", "outcome");
        for (int mb : sizes) {
            const auto path = dir / ("crafted" + std::string(kind.extension));
            kn::test::writeAll(path, kind.make(static_cast<size_t>(mb) << 20));
            ::malloc_trim(0);
            const double fileMB = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
            const Result r = measure([&] { return kind.probe(path); });
            const double peakMB = static_cast<double>(r.peakBytes) / (1 << 20);
            std::printf("  %8s %9s %9s %10s %9s  %s\n", kn::text::fixed(fileMB, 2).c_str(),
                        kn::text::fixed(r.seconds, 3).c_str(), kn::text::fixed(r.seconds / fileMB, 3).c_str(),
                        kn::text::fixed(peakMB, 1).c_str(), kn::text::fixed(peakMB / fileMB, 2).c_str(), r.outcome);
            if (mb == 3 && (r.seconds >= 1.0 || peakMB >= 100))
                goalMet = false;
        }
    }
    std::printf("\n3 MB files under 1 s and 100 MB: %s\n", goalMet ? "yes (goal met)" : "NO");
    return 0;
}
