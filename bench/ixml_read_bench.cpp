// Opening master WAV files whose iXML is built to make a careless reader
// spend far more than its size: track lists whose TRACK (or TRACK_LIST)
// elements are never closed, and chunks of 50 MB (tracks never closed, an
// ordinary but endless track list, one name of 50 MB, a TAKE repeated
// millions of times, names in CDATA sections, sections never closed, one
// name of references that stand for no character). Each open runs in a child process of its own, which
// reports its time and the growth of its peak resident memory (the mapped
// chunk's pages included); a child still busy after the time limit is given
// up. Goal: every file opens in under 1 s, with a peak under three times its
// iXML chunk plus 16 MB.
//
//   build/bench/ixml_read_bench [time limit in seconds, default 120]
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/audio/WAVFile.h"
#include "core/text/Format.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"

namespace {

constexpr size_t kMB = size_t{1} << 20;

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
    bool finished = false;
    double seconds = 0;
    long long peakBytes = 0; // growth of the peak over the resident memory before the open
    char outcome[160] = {};
};

// Opens the file in a child and gives what it measured; a child that runs
// past the limit is stopped by its own alarm.
Result measure(const std::filesystem::path& path, unsigned limitSeconds)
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
        ::alarm(limitSeconds);
        Result r;
        const long long before = statusBytes("VmRSS");
        const auto t0 = std::chrono::steady_clock::now();
        std::string outcome;
        try {
            kn::WAVFile file(path);
            size_t named = 0, longest = 0;
            for (const auto& name : file.trackNames()) {
                named += name.empty() ? 0 : 1;
                longest = std::max(longest, name.size());
            }
            outcome = std::to_string(named) + " channels named, longest name " + std::to_string(longest) +
                      " bytes, take name " + std::to_string(file.takeName().value_or("").size()) + " bytes";
        } catch (const std::exception& e) {
            outcome = e.what();
        }
        r.finished = true;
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
        std::snprintf(r.outcome, sizeof r.outcome, "(given up after %u s)", limitSeconds);
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    return r;
}

// `count` tracks, each opened and never closed: <TRACK><NAME>Tr 1</NAME> ...
std::string unclosedTracks(size_t count)
{
    std::string x = "<TRACK_LIST>\n";
    for (size_t i = 1; i <= count; ++i)
        x += "<TRACK><NAME>Tr " + std::to_string(i) + "</NAME>\n";
    return x;
}

// Unclosed tracks filling about `bytes`.
std::string unclosedTracksOf(size_t bytes)
{
    std::string x = "<TRACK_LIST>\n";
    for (size_t i = 1; x.size() < bytes; ++i)
        x += "<TRACK><NAME>Tr " + std::to_string(i) + "</NAME>\n";
    return x;
}

// `count` track lists, each with one track, none closed.
std::string unclosedLists(size_t count)
{
    std::string x;
    for (size_t i = 1; i <= count; ++i)
        x += "<TRACK_LIST><TRACK><NAME>Tr " + std::to_string(i) + "</NAME>\n";
    return x;
}

// An ordinary track list of about `bytes`, numbering its tracks as a
// recorder does.
std::string closedTracksOf(size_t bytes)
{
    std::string x = "<TRACK_LIST>\n";
    for (size_t i = 1; x.size() < bytes; ++i) {
        const std::string n = std::to_string(i);
        x += "<TRACK><CHANNEL_INDEX>" + n + "</CHANNEL_INDEX><INTERLEAVE_INDEX>" + n +
             "</INTERLEAVE_INDEX><NAME>Track " + n + "</NAME></TRACK>\n";
    }
    return x + "</TRACK_LIST>\n";
}

// One track whose name is about `bytes` long.
std::string hugeName(size_t bytes)
{
    return "<TRACK_LIST><TRACK><NAME>" + std::string(bytes, 'x') + "</NAME></TRACK></TRACK_LIST>\n";
}

// The TAKE element over and over, about `bytes` of it.
std::string repeatedTakes(size_t bytes)
{
    std::string x;
    for (size_t i = 1; x.size() < bytes; ++i)
        x += "<TAKE>" + std::to_string(i) + "</TAKE>\n";
    return x;
}

// An ordinary track list of about `bytes` whose names are CDATA sections.
std::string sectionNamesOf(size_t bytes)
{
    std::string x = "<TRACK_LIST>\n";
    for (size_t i = 1; x.size() < bytes; ++i) {
        const std::string n = std::to_string(i);
        x += "<TRACK><INTERLEAVE_INDEX>" + n + "</INTERLEAVE_INDEX><NAME><![CDATA[Track <" + n +
             ">]]></NAME></TRACK>\n";
    }
    return x + "</TRACK_LIST>\n";
}

// Tracks of about `bytes` whose names open a CDATA section that nothing closes.
std::string unclosedSectionsOf(size_t bytes)
{
    std::string x = "<TRACK_LIST>\n";
    for (size_t i = 1; x.size() < bytes; ++i)
        x += "<TRACK><NAME><![CDATA[Tr " + std::to_string(i) + "</NAME></TRACK>\n";
    return x + "</TRACK_LIST>\n";
}

// One track whose name of about `bytes` is references to no character: the
// whole name is read, and none of it kept.
std::string nameOfNothing(size_t bytes)
{
    std::string x = "<TRACK_LIST><TRACK><NAME>";
    while (x.size() < bytes)
        x += "&#0;&#xD800;";
    return x + "</NAME></TRACK></TRACK_LIST>\n";
}

struct Kind {
    std::string name;
    std::function<std::string()> make;
};

} // namespace

int main(int argc, char** argv)
{
    const unsigned limit = argc > 1 ? static_cast<unsigned>(std::max(1, std::atoi(argv[1]))) : 120;
    const std::vector<Kind> kinds{
        {"10,000 TRACKs never closed", [] { return unclosedTracks(10'000); }},
        {"30,000 TRACKs never closed", [] { return unclosedTracks(30'000); }},
        {"100,000 TRACKs never closed", [] { return unclosedTracks(100'000); }},
        {"100,000 TRACK_LISTs never closed", [] { return unclosedLists(100'000); }},
        {"50 MB of TRACKs never closed", [] { return unclosedTracksOf(50 * kMB); }},
        {"50 MB of closed TRACKs", [] { return closedTracksOf(50 * kMB); }},
        {"one NAME of 50 MB", [] { return hugeName(50 * kMB); }},
        {"50 MB of TAKEs", [] { return repeatedTakes(50 * kMB); }},
        {"50 MB of names in CDATA", [] { return sectionNamesOf(50 * kMB); }},
        {"50 MB of CDATA never closed", [] { return unclosedSectionsOf(50 * kMB); }},
        {"one NAME of 50 MB of &#0;", [] { return nameOfNothing(50 * kMB); }},
    };

    kn::test::TempDir dir;
    bool goalMet = true;
    std::printf("%-34s %9s %9s %10s %12s  %s\n", "iXML", "chunk MB", "seconds", "peak MB", "peak/chunk", "read");
    for (const Kind& kind : kinds) {
        const auto path = dir / "hostile.wav";
        size_t chunkBytes = 0;
        {
            kn::test::WavDescription d;
            d.frames = 4800;
            kn::test::IxmlInfo ixml;
            ixml.take = "1";
            ixml.extraXml = kind.make();
            d.ixml = std::move(ixml);
            chunkBytes = d.ixml->xml().size();
            kn::test::writeWav(path, d);
        }
        ::malloc_trim(0);
        const Result r = measure(path, limit);
        const double chunkMB = static_cast<double>(chunkBytes) / kMB;
        const double peakMB = static_cast<double>(r.peakBytes) / kMB;
        if (r.finished) {
            std::printf("%-34s %9s %9s %10s %12s  %s\n", kind.name.c_str(), kn::text::fixed(chunkMB, 2).c_str(),
                        kn::text::fixed(r.seconds, 3).c_str(), kn::text::fixed(peakMB, 1).c_str(),
                        kn::text::fixed(peakMB / chunkMB, 2).c_str(), r.outcome);
        } else {
            std::printf("%-34s %9s %9s %10s %12s  %s\n", kind.name.c_str(), kn::text::fixed(chunkMB, 2).c_str(),
                        "-", "-", "-", r.outcome);
        }
        if (!r.finished || r.seconds >= 1.0 || peakMB >= 3 * chunkMB + 16)
            goalMet = false;
    }
    std::printf("\nEvery file under 1 s and a peak under 3 x its chunk + 16 MB: %s\n",
                goalMet ? "yes (goal met)" : "NO");
    return 0;
}
