// Lining up the master audio of a session: ten one-hour recorders on their
// own BWF timecode, each a few milliseconds off, confirmed by sound against
// the first. The recordings are sparse files (only their headers matter to
// the sync); their analysis audio is made here, so the benchmark times the
// lining-up phase alone: up to 30 correlation searches of 20-s windows per
// recorder. Prints the time of the phase and the shifts it found.
//
//     session_lineup_bench [--recorders 10] [--minutes 60]

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "core/io/FileUrl.h"
#include "core/text/Format.h"
#include "session/sync/SessionSync.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"

using namespace kn;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int64_t kRate = 48000;
constexpr int64_t kDecimation = 6;
constexpr double kAnalysisRate = double(kRate) / kDecimation;

double since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// A mono 16-bit BWF recording of `seconds` whose samples are a hole in the file.
void writeSparseRecording(const std::filesystem::path& path, double labelAtStart, double seconds)
{
    test::WavDescription d;
    d.sampleRate = kRate;
    d.channels = 1;
    d.bitsPerSample = 16;
    d.frames = 0;
    test::BextInfo bext;
    bext.originationDate = "2026-03-14";
    bext.originationTime = "10:00:00";
    bext.timeReference = uint64_t(std::llround(labelAtStart * double(kRate)));
    d.bext = bext;
    test::IxmlInfo ixml;
    ixml.timecodeRate = "25/1";
    ixml.timecodeFlag = "NDF";
    d.ixml = ixml;
    test::WavLayout layout = test::WavLayout::from(d);
    const uint64_t bytes = uint64_t(seconds * double(kRate)) * 2;
    layout.find("data")->declaredSize = uint32_t(bytes);
    layout.write(path);
    std::filesystem::resize_file(path, std::filesystem::file_size(path) + bytes);
}

} // namespace

int main(int argc, char** argv)
{
    int recorders = 10;
    double minutes = 60;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--recorders"))
            recorders = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--minutes"))
            minutes = std::atof(argv[i + 1]);
    }
    const double seconds = minutes * 60;
    test::TempDir dir;

    // Recorder k rolled k seconds after 10:00:00; its timecode is k x 3 ms behind.
    std::vector<SessionMaster> masters;
    std::vector<double> trueStarts, errors;
    for (int k = 0; k < recorders; ++k) {
        trueStarts.push_back(36000 + k);
        errors.push_back(-0.003 * k);
        const auto path = dir.path() / ("Rec" + std::to_string(k)) / "T001.WAV";
        std::filesystem::create_directories(path.parent_path());
        writeSparseRecording(path, trueStarts.back() + errors.back(), seconds);
        SessionMaster m;
        m.url = normalPath(path);
        m.name = "Rec" + std::to_string(k);
        m.reference = k == 0 ? std::optional(true) : std::nullopt;
        masters.push_back(m);
    }
    SessionCamera camera;
    camera.name = "CamA";
    camera.folder = normalPath(dir.path() / "CamA");
    camera.clips = {camera.folder / "A001.mov"};

    // The scene: noise in the band the search listens to, plus each
    // recorder's own hiss.
    const auto made = Clock::now();
    const size_t programLength = size_t((seconds + recorders + 2) * kAnalysisRate);
    std::vector<float> program(programLength);
    std::mt19937 rng(5);
    std::normal_distribution<float> n(0, 1);
    for (auto& v : program)
        v = n(rng);

    SessionSync sync(StampSettings{}, masters, {camera}, "Bench");
    sync.seams.probeClips = [](const std::vector<std::filesystem::path>& urls, const std::optional<FrameRate>&,
                               const Engine::ClipCallback& sink, int) {
        for (const auto& url : urls) {
            ClipResult row(url);
            row.rate = FrameRate{25, 1};
            sink(row);
        }
    };
    sync.seams.analyse = [&](Engine& engine, const std::vector<ClipResult>& rows) {
        for (auto& segment : engine.timeline.segments) {
            const int k =
                std::stoi(segment->takes.front()->firstFile().url().parent_path().filename().string().substr(3));
            const size_t count = size_t(segment->frameCount / segment->decimation);
            segment->audio.resize(count);
            const double offset = (trueStarts[size_t(k)] - 36000) * kAnalysisRate;
            for (size_t i = 0; i < count; ++i)
                segment->audio[i] = program[size_t(offset) + i] + 0.3f * n(rng);
        }
        return rows;
    };
    sync.run();
    std::printf("%d recorders of %s made in %.1f s\n", recorders, formatDuration(seconds).c_str(), since(made));

    const auto start = Clock::now();
    sync.lineUpMasters();
    const double took = since(start);
    std::printf("Lining up the master audio: %.2f s\n", took);
    const auto& s = sync.state();
    for (size_t i = 0; i < s.segmentNotes.size(); ++i)
        std::printf("  segment %zu: %+.2f ms  %s\n", i, s.segmentShifts[i] * 1000, s.segmentNotes[i].c_str());
    return 0;
}
