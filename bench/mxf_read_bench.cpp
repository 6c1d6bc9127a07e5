// Reading all sound of a 10-minute OP1a file with eight mono 24-bit tracks:
// MXFFile (open and readSound of every track) against ffmpeg decoding the
// same file to 32-bit floats. Goal: our reader at least as fast as ffmpeg.
//
//   build/bench/mxf_read_bench [minutes]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/media/MXFFile.h"
#include "core/text/Format.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace {

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

} // namespace

int main(int argc, char** argv)
{
    // Text that atoi can't read counts as 0, so "abc", 0 and negative values all become one
    // minute.
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const std::string length = std::to_string(minutes * 60);
    kn::test::TempDir dir;
    const std::string file = (dir / "eight.mxf").string();

    // The video has to be input 0: the sines added after it become inputs 1 to 8, and the maps
    // below rely on those numbers.
    std::vector<std::string> make{"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=16x16:rate=25"};
    for (int t = 0; t < 8; ++t) {
        // The tones are 110 Hz apart, from 200 Hz for t = 0 to 970 Hz for t = 7, so no two tracks
        // carry the same sound.
        make.insert(make.end(), {"-f", "lavfi", "-i",
                                 "sine=f=" + std::to_string(200 + 110 * t) + ":r=48000:d=" + length});
    }
    // The test picture has no duration of its own, so this limit on the output is what ends the
    // encoding.
    make.insert(make.end(), {"-t", length, "-map", "0:v"});
    for (int t = 1; t <= 8; ++t)
        make.insert(make.end(), {"-map", std::to_string(t) + ":a"});
    make.insert(make.end(), {"-c:v", "mpeg2video", "-c:a", "pcm_s24le", "-timecode", "10:00:00:00", "-f", "mxf", file});
    std::printf("Making a %d-minute OP1a file with 8 mono 24-bit tracks...\n", minutes);
    auto made = kn::test::run(make);
    if (made.exitCode != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", made.err.c_str());
        return 1;
    }
    const std::vector<std::string> decode{"ffmpeg", "-v", "error", "-i", file, "-map", "0:a", "-f", "f32le", "-y",
                                          "/dev/null"};
    // Both readers find the file in the page cache.
    kn::test::run(decode);

    auto t0 = std::chrono::steady_clock::now();
    // The measured time includes starting the ffmpeg process, not just its decoding.
    auto theirs = kn::test::run(decode);
    const double ffmpegSeconds = seconds(std::chrono::steady_clock::now() - t0);
    if (theirs.exitCode != 0) {
        std::fprintf(stderr, "ffmpeg decoding failed: %s\n", theirs.err.c_str());
        return 1;
    }

    // The clock restarts before the constructor, so opening the file counts towards our time, as
    // it does for ffmpeg.
    t0 = std::chrono::steady_clock::now();
    kn::MXFFile mxf(file);
    int64_t frames = 0;
    double checksum = 0;
    for (size_t t = 0; t < mxf.tracks().size(); ++t) {
        auto lists = mxf.readSound(static_cast<int>(t), 0, mxf.tracks()[t].samples);
        // The sum runs over all tracks: ten minutes at 48 kHz is 28,800,000 frames a track, or
        // 230,400,000 for eight.
        frames += static_cast<int64_t>(lists[0].size());
        checksum += lists[0][lists[0].size() / 2];
    }
    const double ourSeconds = seconds(std::chrono::steady_clock::now() - t0);

    std::printf("tracks: %zu, sample frames read: %lld (checksum %s)\n", mxf.tracks().size(),
                static_cast<long long>(frames), kn::text::fixed(checksum, 6).c_str());
    std::printf("MXFFile.readSound: %s s\n", kn::text::fixed(ourSeconds, 3).c_str());
    std::printf("ffmpeg -f f32le:   %s s\n", kn::text::fixed(ffmpegSeconds, 3).c_str());
    // Above 1 our reader is faster: 3 s against 2 s prints 1.50.
    std::printf("ratio (ffmpeg / ours): %s x %s\n", kn::text::fixed(ffmpegSeconds / ourSeconds, 2).c_str(),
                ourSeconds <= ffmpegSeconds ? "(goal met)" : "(slower than ffmpeg)");
    // Missing the goal still exits with 0; only a failed ffmpeg run returns 1.
    return 0;
}
