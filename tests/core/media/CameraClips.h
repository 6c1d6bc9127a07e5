#pragma once

// Camera clips made by ffmpeg for the camera probing and sound tests.

#include <filesystem>
#include <string>
#include <vector>

#include "support/Process.h"

namespace kn::test {

// A 0.5 ms pulse at 0.8 starting exactly at 1.000 s, in `channels` channels
// (the pulse only in channel `pulseChannel`, the others silent), 3 s long.
inline void writeClickWav(const std::filesystem::path& wav, int rate, int channels = 1, int pulseChannel = 0)
{
    std::string expr;
    for (int c = 0; c < channels; ++c) {
        if (c)
            expr += "|";
        expr += c == pulseChannel ? "0.8*between(t\\,1\\,1.0005-1e-9)" : "0";
    }
    runOrFail({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
               "aevalsrc=" + expr + ":s=" + std::to_string(rate) + ":d=3", "-c:a", "pcm_s16le", wav.string()});
}

// Picture (small test pattern, 25 fps, no B-frames) plus the given sound.
// extra: further output options, e.g. {"-c:a", "aac", "-b:a", "192k"}.
inline void muxClip(const std::filesystem::path& sound, const std::filesystem::path& out,
                    const std::vector<std::string>& extra, double seconds = 3)
{
    std::vector<std::string> args{"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                  "testsrc=size=96x64:rate=25:d=" + std::to_string(seconds), "-i",
                                  sound.string(), "-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-bf", "0",
                                  "-preset", "ultrafast"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(out.string());
    runOrFail(args);
}

} // namespace kn::test
