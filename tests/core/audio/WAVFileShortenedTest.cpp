// A master file shortened while it is open (copied again from the card, a
// network share gone away): every read of it gives one clear error, never a
// crash of the process, and the other open files read on unharmed.
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/StampError.h"
#include "core/audio/WAVFile.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"

using namespace kn;
using namespace kn::test;

namespace {

constexpr int64_t kFrames = 480000; // ten seconds of 24-bit stereo: 2.9 MB, many pages

std::filesystem::path writeMaster(const std::filesystem::path& path)
{
    WavDescription d;
    d.channels = 2;
    d.frames = kFrames;
    d.sample = sineWave(440, 0.5, d.sampleRate);
    writeWav(path, d);
    return path;
}

void cutTo(const std::filesystem::path& path, int64_t size)
{
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
}

// Runs the read and gives the message it failed with, or "(read)".
std::string failureOf(const std::function<void()>& read)
{
    try {
        read();
    } catch (const StampError& e) {
        return e.message();
    }
    return "(read)";
}

struct Read {
    const char* name;
    std::function<void(const WAVFile&)> run;
};

const std::vector<Read>& everyRead()
{
    static const std::vector<Read> reads{
        {"samples", [](const WAVFile& f) { (void)f.samples(1, 0, f.frameCount()); }},
        {"samples near the start", [](const WAVFile& f) { (void)f.samples(0, 0, 100); }},
        {"samples at the end", [](const WAVFile& f) { (void)f.samples(0, f.frameCount() - 100, 100); }},
        {"mixInto",
         [](const WAVFile& f) {
             std::vector<float> mix(static_cast<size_t>(f.frameCount()), 0.0f);
             f.mixInto(0, 0, f.frameCount(), mix.data(), 0.5f);
         }},
        {"decodeSamples",
         [](const WAVFile& f) {
             std::vector<float> out(static_cast<size_t>(f.frameCount()));
             f.decodeSamples(static_cast<uint64_t>(f.dataOffset()), static_cast<uint64_t>(f.frameSize()),
                             static_cast<uint64_t>(f.frameCount()), out.data());
         }},
        {"level", [](const WAVFile& f) { (void)f.level(0); }},
    };
    return reads;
}

TEST(WAVFileShortened, EveryReadRefusesAFileCutUnderIt)
{
    TempDir dir;
    // Cut to the header only, to the middle of a page of samples (no lost page
    // for a read there, only the size tells), and to a page boundary.
    for (int64_t keep : {int64_t{0}, int64_t{100}, int64_t{50000} + 123, int64_t{4096} * 100}) {
        for (const Read& read : everyRead()) {
            SCOPED_TRACE(std::string(read.name) + ", kept " + std::to_string(keep) + " bytes of samples");
            const auto path = writeMaster(dir / "take1.wav");
            const auto file = WAVFile::open(path);
            ASSERT_EQ(failureOf([&] { read.run(*file); }), "(read)");
            cutTo(path, file->dataOffset() + keep);
            EXPECT_EQ(failureOf([&] { read.run(*file); }), "take1.wav was shortened while it was being read");
        }
    }
}

TEST(WAVFileShortened, OtherFilesReadOnAndANewOpenSeesTheShorterFile)
{
    TempDir dir;
    const auto cut = WAVFile::open(writeMaster(dir / "cut.wav"));
    const auto whole = WAVFile::open(writeMaster(dir / "whole.wav"));
    const std::vector<float> before = whole->samples(0, 0, kFrames);
    cutTo(cut->url(), cut->dataOffset() + 6000);
    EXPECT_THROW((void)cut->samples(0, 0, kFrames), StampError);
    EXPECT_EQ(whole->samples(0, 0, kFrames), before);

    const auto reopened = WAVFile::open(cut->url());
    EXPECT_EQ(reopened->frameCount(), 1000);
    EXPECT_EQ(reopened->samples(0, 0, 1000), std::vector<float>(before.begin(), before.begin() + 1000));
}

// Copied again from the card: cut to nothing, then written whole again. A read
// in between met lost pages, so the file stays refused: what that read gave
// was zeros.
TEST(WAVFileShortened, AFileThatGrewBackStaysRefusedOnceAReadMissedPages)
{
    TempDir dir;
    const auto path = writeMaster(dir / "recopied.wav");
    const std::string whole = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    const auto file = WAVFile::open(path);
    cutTo(path, 0);
    EXPECT_EQ(failureOf([&] { (void)file->samples(0, 0, kFrames); }),
              "recopied.wav was shortened while it was being read");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << whole; // the same inode, written again
    EXPECT_EQ(failureOf([&] { (void)file->samples(0, 0, kFrames); }),
              "recopied.wav became unreadable while it was being read");
    EXPECT_EQ(WAVFile::open(path)->samples(0, 0, kFrames).size(), static_cast<size_t>(kFrames));
}

// Another file put at the same path (a rename over it) leaves the mapped one
// whole, so reading goes on.
TEST(WAVFileShortened, AFileRenamedOverTheNameIsNoDamage)
{
    TempDir dir;
    const auto file = WAVFile::open(writeMaster(dir / "take.wav"));
    const std::vector<float> before = file->samples(1, 0, kFrames);
    WavDescription tiny;
    tiny.frames = 10;
    writeWav(dir / "other.wav", tiny);
    std::filesystem::rename(dir / "other.wav", dir / "take.wav");
    EXPECT_EQ(file->samples(1, 0, kFrames), before);
}

TEST(WAVFileShortened, ThreadsReadingWhileTheFileIsCutAllStopCleanly)
{
    TempDir dir;
    const auto file = WAVFile::open(writeMaster(dir / "shared.wav"));
    std::atomic<bool> cut{false};
    std::atomic<int> refused{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 6; ++t) {
        readers.emplace_back([&, t] {
            // Reads go on until one after the cut was refused.
            for (int round = 0;; ++round) {
                const bool afterCut = cut.load();
                try {
                    (void)file->samples(t % 2, (round * 7919 + t * 1009) % (kFrames / 2), kFrames / 2);
                } catch (const StampError&) {
                    ++refused;
                    return;
                }
                if (afterCut)
                    return; // cannot happen: checked below
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cutTo(file->url(), 0);
    cut = true;
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(refused.load(), 6);
}

// The process ended at the fault: killed by SIGBUS, or, in the sanitizer
// build, by the sanitizer's report of it (which was the handler before ours).
bool endedByTheFault(int status)
{
    return (WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS) || (WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

// A bus error that is not ours ends the process as before.
TEST(WAVFileShortenedDeathTest, AFaultOutsideTheMastersStillEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    const auto masterPath = writeMaster(dir / "master.wav");
    const auto otherPath = writeMaster(dir / "other.bin");
    EXPECT_EXIT(
        {
            const auto master = WAVFile::open(masterPath); // the watch is in place
            const int fd = ::open(otherPath.c_str(), O_RDONLY);
            const size_t size = static_cast<size_t>(::lseek(fd, 0, SEEK_END));
            auto* bytes = static_cast<const volatile uint8_t*>(::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0));
            if (::truncate(otherPath.c_str(), 0) != 0)
                std::_Exit(3);
            // This process ends at the fault, so it leaves nothing behind it:
            // the mappings outlive the names.
            std::error_code ignored;
            std::filesystem::remove_all(dir.path(), ignored);
            uint8_t sum = 0;
            for (size_t i = 0; i < size; i += 4096)
                sum = static_cast<uint8_t>(sum + bytes[i]);
            std::_Exit(sum == 255 ? 4 : 5); // not reached
        },
        endedByTheFault, "");
}

} // namespace
