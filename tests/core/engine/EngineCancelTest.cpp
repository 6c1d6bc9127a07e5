// A Cancel while the engine reads or indexes the master audio stops that
// work where it stands, and the run ends as a cancelled one.

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/matching/Engine.h"
#include "support/Gate.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"

namespace kn {
namespace {

namespace fs = std::filesystem;

// Recordings enough that the engine's workers could not all be busy with
// them at once: one short take each, and so one segment, one analysis block
// and one index block each.
constexpr int kRecordings = 64;

std::vector<fs::path> writeRecordings(const fs::path& folder)
{
    fs::create_directories(folder);
    std::vector<fs::path> files;
    for (int i = 0; i < kRecordings; ++i) {
        test::WavDescription d;
        d.channels = 1;
        d.bitsPerSample = 16;
        d.frames = 4800;
        d.sample = test::whiteNoise(0.2, static_cast<uint32_t>(i + 1));
        files.push_back(folder / ("T" + std::to_string(100 + i) + ".WAV"));
        test::writeWav(files.back(), d);
    }
    return files;
}

bool contains(const std::vector<std::string>& lines, const std::string& prefix)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
}

// Cancel is pressed while the first pieces of a phase are done and their
// workers wait at a gate: every worker that finished a piece waits there, so
// fewer pieces than there are can be done by then, whatever the speed. Once
// the gate opens, no further piece may begin: the phase stops, the run
// returns its clips as they came, and nothing of the phase is kept.
TEST(EngineCancel, ACancelWhileTheMasterAudioIsReadOrIndexedStopsThatWork)
{
    struct Case {
        const char* phase;
        double firstPiece; // the progress of the phase's first report, before any piece
        bool readAgain;    // the next run reads the master audio again (else re-uses it)
    } cases[] = {
        {"Reading master audio", 0.0, true},
        {"Indexing master audio", 0.25, false},
    };
    test::TempDir dir;
    const std::vector<fs::path> files = writeRecordings(dir / "Sound");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        std::shared_ptr<Engine> engine = Engine::init(StampSettings{});
        engine->loadMasters(files, FrameRate{25, 1});
        ASSERT_EQ(engine->timeline.segments.size(), static_cast<size_t>(kRecordings));

        test::Gate gate;
        std::mutex lock;
        std::condition_variable reached;
        int pieces = 0;
        std::vector<std::string> phases;
        engine->onProgress = [&](const std::string& step, double fraction) {
            std::unique_lock held(lock);
            if (phases.empty() || phases.back() != step)
                phases.push_back(step);
            if (step != c.phase || fraction <= c.firstPiece)
                return;
            ++pieces;
            reached.notify_all();
            held.unlock();
            gate.wait();
        };
        std::vector<std::string> lines;
        engine->onLog = [&](const std::string& line) {
            std::lock_guard held(lock);
            lines.push_back(line);
        };

        ClipResult clip(dir.path() / "CamA" / "A001.mov");
        clip.duration = 12;
        std::vector<ClipResult> out;
        std::thread run([&] { out = engine->run({clip}); });
        {
            std::unique_lock held(lock);
            reached.wait(held, [&] { return pieces > 0; });
        }
        engine->cancelled = true;
        gate.open();
        run.join();

        EXPECT_EQ(out, std::vector<ClipResult>{clip}) << "the clips as they came";
        EXPECT_LT(pieces, kRecordings) << "the phase went on to its end";
        EXPECT_FALSE(engine->index) << "an index of part of the master is never kept";
        EXPECT_EQ(phases.back(), c.phase) << "no later phase began";
        EXPECT_FALSE(contains(lines, "Indexed ")) << "nothing was indexed";
        EXPECT_EQ(contains(lines, "Master audio ready in "), !c.readAgain);

        // The next run reads what the cancelled one did not finish.
        engine->cancelled = false;
        engine->onProgress = {};
        lines.clear();
        engine->run({});
        EXPECT_EQ(contains(lines, "Re-using the master audio already loaded"), !c.readAgain);
        EXPECT_EQ(contains(lines, "Reading " + std::to_string(kRecordings) + " master take(s)"), c.readAgain);
        EXPECT_TRUE(contains(lines, "Indexed ")) << "the next run builds the index";
        ASSERT_TRUE(engine->index);
        EXPECT_EQ(engine->index->blocks().size(), static_cast<size_t>(kRecordings));
    }
}

} // namespace
} // namespace kn
