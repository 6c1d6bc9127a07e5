// Stamping works in proportion to the movie box, not to the media: a 4 GiB
// MOV is stamped in place and, for comparison, re-wrapped with a timecode by
// ffmpeg -c copy. Prints both times and their ratio.
//
//   build/bench/stamp_bench [GiB]    (default 4; needs that much free space in $TMPDIR)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "core/io/FileHandle.h"
#include "core/stamp/TimecodeWriter.h"
#include "core/text/Format.h"
#include "support/MovieFixtures.h"
#include "support/Process.h"
#include "support/TempDir.h"

using namespace kn;
using namespace kn::test;

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;
constexpr uint64_t kFrameBytes = uint64_t(kWidth) * kHeight * 3; // 24-bit RGB

// QuickTime "raw " picture description: ffmpeg copies it without decoding.
Bytes rawVideoDescription()
{
    Bytes entry;
    appendUInt32BE(entry, 86);
    appendText(entry, "raw ");
    appendZeros(entry, 6);
    appendUInt16BE(entry, 1); // data reference
    appendZeros(entry, 16);   // version, revision, vendor, qualities
    appendUInt16BE(entry, kWidth);
    appendUInt16BE(entry, kHeight);
    appendUInt32BE(entry, 0x00480000);
    appendUInt32BE(entry, 0x00480000);
    appendUInt32BE(entry, 0);
    appendUInt16BE(entry, 1);
    appendZeros(entry, 32);
    appendUInt16BE(entry, 24);
    appendUInt16BE(entry, 0xFFFF);
    Bytes stsd = bytesOf({0, 1});
    stsd.insert(stsd.end(), entry.begin(), entry.end());
    return stsd;
}

// A MOV whose media data is one sparse run of `frames` raw frames.
void makeSparseMovie(const std::filesystem::path& path, uint32_t frames)
{
    const uint64_t dataBytes = kFrameBytes * frames;
    const uint64_t dataOffset = 20 + 16; // ftyp (20) + 64-bit mdat header
    auto stbl = std::vector<MP4Box::Ptr>{
        box("stsd", rawVideoDescription()),
        box("stts", sttsPayload({{frames, 1}})),
        box("stsc", bytesOf({0, 1, 1, frames, 1})),
        box("stsz", stszPayload(static_cast<uint32_t>(kFrameBytes), frames)),
        box("co64", co64Payload({dataOffset})),
    };
    auto video = container(
        "trak", {box("tkhd", tkhdPayload(1, kWidth, kHeight)),
                 container("mdia", {box("mdhd", mdhdPayload(25, frames)), box("hdlr", hdlrPayload("vide")),
                                    container("minf", {box("vmhd", bytesOf({1, 0, 0})),
                                                       container("dinf", {box("dref", bytesOf({0, 1, 12, 0x75726c20, 1}))}),
                                                       container("stbl", stbl)})})});
    auto moov = container("moov", {box("mvhd", mvhdPayload(25, frames, 2)), video});

    Bytes head = MP4Box::serialized(*box("ftyp", ftypPayload("qt  ")));
    appendUInt32BE(head, 1);
    appendText(head, "mdat");
    appendUInt64BE(head, 16 + dataBytes);
    Bytes movie = MP4Box::serialized(*moov);
    writeAll(path, std::string(head.begin(), head.end()));
    FileHandle f(path, FileHandle::Mode::update);
    f.write(static_cast<int64_t>(dataOffset + dataBytes), movie); // the gap stays a hole
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

} // namespace

int main(int argc, char** argv)
{
    double gib = argc > 1 ? std::atof(argv[1]) : 4.0;
    if (!(gib > 0 && gib <= 64)) {
        std::cerr << "usage: stamp_bench [GiB]\n";
        return 2;
    }
    TempDir dir;
    // The journal of this run stays in the temporary folder.
    ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);

    uint32_t frames = static_cast<uint32_t>(gib * 1073741824.0 / static_cast<double>(kFrameBytes)) + 1;
    auto movie = dir / "big.mov";
    makeSparseMovie(movie, frames);
    std::cout << "movie: " << std::filesystem::file_size(movie) << " bytes, " << frames << " raw frames\n";

    Timecode tc{90000, {25, 1}, false};
    const int rounds = 5;
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        std::string result = TimecodeWriter::stamp(movie, tc);
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, seconds(t1 - t0));
        if (TimecodeWriter::readStartFrame(movie) != tc.frames) {
            std::cerr << "read-back failed\n";
            return 1;
        }
        TimecodeWriter::restore(movie);
        if (i == 0)
            std::cout << "stamp: " << result << "\n";
    }

    auto out = dir / "rewrapped.mov";
    auto t0 = std::chrono::steady_clock::now();
    ProcessResult r = run({"ffmpeg", "-v", "error", "-y", "-i", movie.string(), "-map", "0", "-c", "copy",
                           "-timecode", "01:00:00:00", out.string()});
    auto t1 = std::chrono::steady_clock::now();
    if (r.exitCode != 0) {
        std::cerr << "ffmpeg failed: " << r.err << "\n";
        return 1;
    }
    double rewrap = seconds(t1 - t0);
    std::cout << "stamp in place (best of " << rounds << "): " << text::fixed(best * 1000, 2) << " ms\n"
              << "ffmpeg -c copy -timecode re-wrap: " << text::fixed(rewrap * 1000, 0) << " ms ("
              << std::filesystem::file_size(out) << " bytes written)\n"
              << "ratio: " << text::fixed(rewrap / best, 0) << " x\n";
    return 0;
}
