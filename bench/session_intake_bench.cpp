// Taking a large shoot folder into the session: the walk alone, the whole
// intake into a fresh session model (WAV headers, cameras, names, log), and
// the drop preview, against a bare recursive listing of the same tree.
//
//   session_intake_bench [files]     (default 10000)
//
// Builds the tree in a temporary folder (removed afterwards): 4 shoot days
// of 25 camera folders each holding clips, one sound folder of small real
// WAV files (one in twenty of all files), and stills, sidecars and hidden
// files (one in twenty). Each measure is the best of five runs, the file
// system's caches warm. The goal for the walk is well under one second.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <QCoreApplication>

#include "session/model/DropScan.h"
#include "session/model/SessionModel.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void touch(const fs::path& file)
{
    std::ofstream(file, std::ios::binary).put('x');
}

// Builds the tree; returns the number of files made.
int64_t buildTree(const fs::path& root, int64_t files)
{
    const int64_t wavs = files / 20, others = files / 20, clips = files - wavs - others;
    kn::test::WavDescription wav;
    wav.sampleRate = 8000;
    wav.bitsPerSample = 16;
    wav.frames = 800;
    kn::test::BextInfo bext;
    bext.timeReference = 8000ull * 3600;
    wav.bext = bext;
    fs::create_directories(root / "Sound");
    for (int64_t i = 0; i < wavs; ++i)
        kn::test::writeWav(root / "Sound" / ("T" + std::to_string(i + 1) + ".wav"), wav);
    constexpr int kFolders = 100;
    for (int f = 0; f < kFolders; ++f) {
        const fs::path folder = root / ("Day" + std::to_string(f / 25 + 1)) / ("Cam" + std::to_string(f % 25 + 1));
        fs::create_directories(folder);
        for (int64_t i = f; i < clips; i += kFolders)
            touch(folder / ("C" + std::to_string(i + 1) + ".mov"));
    }
    fs::create_directories(root / "Stills" / ".cache");
    for (int64_t i = 0; i < others; ++i) {
        const char* kinds[] = {".jpg", ".xml", ".txt"};
        touch(root / "Stills" / (i % 4 == 3 ? ".cache/x" + std::to_string(i) : "S" + std::to_string(i) + kinds[i % 3]));
    }
    return wavs + others + clips;
}

// Best of five, in seconds.
double best(const std::function<void()>& work)
{
    double fastest = 1e9;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        work();
        fastest = std::min(fastest, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return fastest;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int64_t wanted = argc > 1 ? std::max<int64_t>(100, std::atoll(argv[1])) : 10000;
    kn::test::TempDir dir;
    const fs::path root = dir / "Shoot";
    const int64_t made = buildTree(root, wanted);

    int64_t listed = 0;
    const double bare = best([&] {
        listed = 0;
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
            listed += it->is_regular_file();
    });
    kn::DropScan scan;
    const double walk = best([&] { scan = kn::scanDropped({root}); });
    int64_t found = static_cast<int64_t>(scan.audio.size());
    for (const auto& [folder, clips] : scan.clipsByFolder)
        found += static_cast<int64_t>(clips.size());

    size_t cameras = 0, masters = 0;
    const double intake = best([&] {
        kn::SessionModel model(QString::fromStdString((dir / "Kestrelon.conf").string()));
        model.add({root});
        cameras = model.cameras().size();
        masters = model.masters().size();
    });
    kn::DropPreview preview;
    const double previewTime = best([&] { preview = kn::DropPreview::make({root}, {}, {}); });

    std::printf("tree: %lld files (%lld listed by a bare recursive walk)\n", static_cast<long long>(made),
                static_cast<long long>(listed));
    std::printf("bare recursive listing   %8.1f ms\n", bare * 1000);
    std::printf("intake walk (scan)       %8.1f ms   %lld files kept, %zu camera folders   ratio %.2f   "
                "goal < 1000 ms\n",
                walk * 1000, static_cast<long long>(found), scan.clipsByFolder.size(), walk / bare);
    std::printf("whole intake into model  %8.1f ms   %zu audio files (headers read), %zu cameras\n", intake * 1000,
                masters, cameras);
    std::printf("drop preview             %8.1f ms   %d new audio, %zu camera lines\n", previewTime * 1000,
                preview.audio, preview.cameras.size());
    return 0;
}
