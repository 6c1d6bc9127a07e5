/*
 * Damages small WAV files and checks that the reader either refuses them with a StampError or
 * opens them with facts that agree with the bytes present. One test cuts a file at every length
 * and knows exactly which answer is due; the other overwrites random header bytes and only asks
 * for consistency. Both build their file from the same fixture and pass each damaged copy to
 * openAndCheck, which reads samples and levels as well, so that a wrong size shows up as a bad
 * read and not just as a bad number.
 */
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "core/StampError.h"
#include "core/audio/WAVFile.h"
#include "support/Process.h"
#include "support/WavWriter.h"

using namespace kn;
using namespace kn::test;

namespace {

// A master file with every chunk the reader looks at, small enough to damage
// at every byte.
WavLayout fixture(WavContainer container)
{
    WavDescription d;
    d.container = container;
    d.channels = 2;
    d.frames = 200;
    d.extensible = true;
    d.sample = whiteNoise(0.5, 11);
    BextInfo bext;
    bext.description = "sSPEED=029.970-DF\r\nsTAKE=4";
    bext.originationDate = "2024-05-01";
    bext.originationTime = "12:30:00";
    // Larger than 32 bits, so both halves of the 64-bit time reference are non-zero and losing the
    // upper one would change the value.
    bext.timeReference = 0x1'2345'6789ull;
    bext.codingHistory = "A=PCM,F=48000,W=24,M=stereo\r\n";
    d.bext = bext;
    IxmlInfo ixml;
    ixml.take = "4";
    // 30000/1001 is 29.970, the same drop-frame rate that the bext description states.
    ixml.timecodeRate = "30000/1001";
    ixml.timecodeFlag = "DF";
    ixml.familyUid = "ABCDEF";
    ixml.trackNames = {"Boom", "Lav"};
    d.ixml = ixml;
    d.listSoftware = "Lavf59.27.100";
    return WavLayout::from(d);
}

// Thousands of small files are written and mapped: keep them in memory where
// the system offers a memory file system, as a disk makes this slow.
class ScratchDir {
public:
    ScratchDir()
    {
        for (std::filesystem::path base : {std::filesystem::path("/dev/shm"), std::filesystem::temp_directory_path()}) {
            // mkdtemp replaces the X's in place, so the string holds the real name afterwards.
            // Each base starts from a new pattern, and the second is tried only if the first
            // fails.
            std::string pattern = (base / "kn-damage-XXXXXX").string();
            if (::mkdtemp(pattern.data())) {
                path_ = pattern;
                return;
            }
        }
        throw std::runtime_error("cannot make a scratch folder");
    }
    ~ScratchDir()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the folder while the other object still used it.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

enum class Outcome { opened, refused };

// Opens the file; whatever it answers must be self-consistent and every
// sample it offers must lie inside the file.
Outcome openAndCheck(const std::filesystem::path& path, uint64_t fileSize)
{
    std::shared_ptr<const WAVFile> file;
    try {
        // Only opening may be refused. The later calls stand outside the try block, so an error
        // thrown once the file has been accepted fails the test.
        file = WAVFile::open(path);
    } catch (const StampError& e) {
        EXPECT_FALSE(e.message().empty());
        return Outcome::refused;
    }
    EXPECT_GE(file->channels(), 1);
    EXPECT_GE(file->sampleRate(), 1);
    EXPECT_TRUE(file->bitsPerSample() == 16 || file->bitsPerSample() == 24 || file->bitsPerSample() == 32);
    // The RIFF id, the size and the WAVE id take the first 12 bytes, so no data can start sooner.
    EXPECT_GE(file->dataOffset(), 12);
    EXPECT_GE(file->frameCount(), 0);
    // Computed in 64 bits, as a damaged header may claim numbers whose product does not fit in 32.
    EXPECT_LE(static_cast<uint64_t>(file->dataOffset()) +
                  static_cast<uint64_t>(file->frameCount()) * static_cast<uint64_t>(file->frameSize()),
              fileSize);
    if (file->tcRate()) {
        EXPECT_TRUE(file->tcRate()->isUsable());
    }
    // A damaged channel count can be huge; four channels are enough to try the reads and keep each
    // file quick.
    for (int64_t c = 0; c < std::min<int64_t>(file->channels(), 4); ++c) {
        auto s = file->samples(c, 0, file->frameCount());
        EXPECT_EQ(static_cast<int64_t>(s.size()), file->frameCount());
        EXPECT_GE(file->level(c), -120.0);
    }
    return Outcome::opened;
}

} // namespace

TEST(WAVFileDamage, EveryTruncationAnswersOrRefuses)
{
    for (WavContainer container : {WavContainer::RIFF, WavContainer::RF64}) {
        SCOPED_TRACE(container == WavContainer::RIFF ? "RIFF" : "RF64");
        ScratchDir dir;
        const auto path = dir / "x.wav";
        const std::string whole = fixture(container).bytes();
        writeAll(path, whole);
        const WAVFile intact(path);
        ASSERT_EQ(intact.frameCount(), 200);
        ASSERT_EQ(intact.trackNames().size(), 2u);
        // Taken from the whole file, this is the shortest length at which a cut file still opens.
        const uint64_t dataStart = static_cast<uint64_t>(intact.dataOffset());

        for (uint64_t length = 0; length <= whole.size(); ++length) {
            SCOPED_TRACE(length);
            writeAll(path, whole.substr(0, length));
            if (length < 12) {
                EXPECT_THROW(
                    {
                        try {
                            WAVFile f(path);
                        } catch (const StampError& e) {
                            // The message is checked inside and the error thrown on, so that
                            // EXPECT_THROW still sees it.
                            EXPECT_EQ(e.message(), "x.wav is not a WAV file");
                            throw;
                        }
                    },
                    StampError);
                continue;
            }
            Outcome outcome = openAndCheck(path, length);
            // The data chunk comes last: until its header is whole there is no
            // sound; from then on every whole frame present counts and every
            // header fact is already there.
            ASSERT_EQ(outcome == Outcome::opened, length >= dataStart);
            if (outcome == Outcome::opened) {
                WAVFile f(path);
                // A frame is 2 channels x 3 bytes = 6. With 13 bytes of data there are 2 frames
                // and the odd byte is dropped; with none the file opens with 0 frames.
                ASSERT_EQ(f.frameCount(), static_cast<int64_t>((length - dataStart) / 6));
                ASSERT_EQ(f.timeReference(), intact.timeReference());
                ASSERT_EQ(f.originationDate(), intact.originationDate());
                ASSERT_EQ(f.tcRate(), intact.tcRate());
                ASSERT_EQ(f.tcDropFrame(), intact.tcDropFrame());
                ASSERT_EQ(f.trackNames(), intact.trackNames());
                ASSERT_EQ(f.familyUID(), intact.familyUID());
            }
        }
    }
}

TEST(WAVFileDamage, RandomHeaderChangesAnswerOrRefuse)
{
    ScratchDir dir;
    const auto path = dir / "x.wav";
    int opened = 0, refused = 0;
    // A fixed seed, used without the library's distributions, gives the same changes on every run
    // and platform, so a failing round can be repeated.
    std::mt19937 random(20240501);
    for (WavContainer container : {WavContainer::RIFF, WavContainer::BW64}) {
        const std::string whole = fixture(container).bytes();
        writeAll(path, whole);
        // The header area: everything up to the first samples, and a little beyond.
        const size_t area = static_cast<size_t>(WAVFile(path).dataOffset()) + 16;
        const uint8_t interesting[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};
        for (int round = 0; round < 2000; ++round) {
            std::string damaged = whole;
            // One to four changes, each made to a new copy of the whole file, so damage does not
            // add up over the rounds. Two changes may hit the same byte.
            int changes = 1 + static_cast<int>(random() % 4);
            for (int k = 0; k < changes; ++k) {
                size_t at = random() % area;
                // About half the changes take a value from the list, the rest may be any byte.
                uint8_t value = (random() % 2) ? interesting[random() % sizeof interesting]
                                               : static_cast<uint8_t>(random());
                damaged[at] = static_cast<char>(value);
            }
            // Now and then also cut the file somewhere.
            if (random() % 8 == 0)
                damaged.resize(random() % damaged.size());
            writeAll(path, damaged);
            SCOPED_TRACE(round);
            if (openAndCheck(path, damaged.size()) == Outcome::opened)
                ++opened;
            else
                ++refused;
            // The checks in openAndCheck do not end the test, so it stops here at the first bad
            // round instead of reporting thousands.
            if (::testing::Test::HasFailure())
                return;
        }
    }
    // Both answers occur, so the changes reach the structures that matter.
    EXPECT_GT(opened, 100);
    // Both counts run over the two containers together, 4000 files in all.
    EXPECT_GT(refused, 100);
}
