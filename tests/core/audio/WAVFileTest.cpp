/*
 * Writes WAV files into temporary directories, opens them with WAVFile and compares what it
 * reports with values known beforehand. Expected results come from three places: ffmpeg's own
 * decode, the system's date tool, and numbers worked out by hand from the bytes written. Files
 * come from ffmpeg or from a WavDescription, which is written directly or first turned into a
 * WavLayout whose chunks can be moved, resized, damaged or cut. Helpers in the first part supply
 * short descriptions, bext data and failure messages, and the tests then go from whole files to
 * damaged layouts, metadata, sample reading and the bare byte and text functions. The ffmpeg and
 * date commands must be on the machine.
 */
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/StampError.h"
#include "core/audio/WAVFile.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"

using namespace kn;
using namespace kn::test;

namespace {

// Every sample of a file as ffmpeg decodes it to 32-bit float, interleaved.
std::vector<float> ffmpegSamples(const std::filesystem::path& wav, const std::filesystem::path& scratch)
{
    // The f32le output is raw samples with no header, so the scratch file's size alone gives the
    // sample count. The -y lets a scratch file left by an earlier call be overwritten without a
    // question.
    runOrFail({"ffmpeg", "-v", "error", "-y", "-i", wav.string(), "-f", "f32le", "-c:a", "pcm_f32le",
               scratch.string()});
    std::string raw = readAll(scratch);
    // Four bytes make one float, and the bytes are copied unchanged, so this relies on a
    // little-endian machine with 32-bit IEEE floats.
    std::vector<float> out(raw.size() / 4);
    std::memcpy(out.data(), raw.data(), out.size() * 4);
    return out;
}

// Our samples of every channel must equal ffmpeg's decode, sample for sample.
void expectSamplesMatchFfmpeg(const WAVFile& file, const std::filesystem::path& scratch)
{
    // ffmpeg reads the same path that WAVFile opened, so the file must still be there, unchanged,
    // when this helper runs.
    std::vector<float> reference = ffmpegSamples(file.url(), scratch);
    // The loop below indexes the reference by frame and channel, so a shorter one would be read
    // past its end. A failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_EQ(static_cast<int64_t>(reference.size()), file.frameCount() * file.channels());
    for (int64_t c = 0; c < file.channels(); ++c) {
        // Samples come one channel at a time, while the reference is interleaved: in stereo, frame
        // 3 of channel 1 is compared with reference element 3 * 2 + 1 = 7.
        std::vector<float> ours = file.samples(c, 0, file.frameCount());
        ASSERT_EQ(static_cast<int64_t>(ours.size()), file.frameCount());
        for (int64_t i = 0; i < file.frameCount(); ++i)
            ASSERT_EQ(ours[i], reference[i * file.channels() + c]) << "channel " << c << " frame " << i;
    }
}

// The local time of a date text, as the system's date tool reads it.
WAVFile::Clock::time_point localTime(const std::string& text)
{
    // The text is read in the machine's own time zone, so the expected times move with the zone
    // the tests run in. The tool ends its output with a line break, at which stoll stops.
    std::string seconds = runOrFail({"date", "-d", text, "+%s"});
    return WAVFile::Clock::from_time_t(static_cast<std::time_t>(std::stoll(seconds)));
}

// Gives the message of the StampError thrown on opening, or "(opened)" when there was none. Other
// exceptions pass through, so a file that does not exist cannot be checked with it.
std::string failureOf(const std::filesystem::path& path)
{
    try {
        WAVFile file(path);
    } catch (const StampError& e) {
        return e.message();
    }
    return "(opened)";
}

// A tenth of a second at 48 kHz. Later tests count on its sizes: 4800 frames are 14400 bytes of
// sound at 24 bits and 9600 at 16 bits.
WavDescription shortMono(int bits = 24)
{
    WavDescription d;
    d.sampleRate = 48000;
    d.bitsPerSample = bits;
    d.frames = 4800;
    d.sample = sineWave(1000, 0.5, d.sampleRate);
    return d;
}

// The date and time are fixed, so tests that leave them alone can expect 2024-05-01 12:30:00 local
// time. Only the time reference and the description vary.
BextInfo bextAt(uint64_t timeReference, std::string description = {})
{
    BextInfo b;
    b.description = std::move(description);
    b.originationDate = "2024-05-01";
    b.originationTime = "12:30:00";
    b.timeReference = timeReference;
    return b;
}

} // namespace

// ---------------------------------------------------------------------------
// Files written by ffmpeg

TEST(WAVFile, ReadsFfmpegBextWithSixtyFourBitTimeReference)
{
    // The time reference 8294304000 is larger than 2^32, so it comes out right only if both 32-bit
    // halves of the field are used. At 48 kHz it is 172798 seconds after midnight.
    TempDir dir;
    auto path = dir / "bext.wav";
    runOrFail({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=440:d=1", "-ar", "48000", "-c:a",
               "pcm_s16le", "-write_bext", "1", "-metadata", "time_reference=8294304000", "-metadata",
               "origination_date=2024-05-01", "-metadata", "origination_time=12:30:00", "-metadata",
               "description=sSPEED=025.000-ND", path.string()});
    WAVFile file(path);
    EXPECT_EQ(file.name(), "bext.wav");
    EXPECT_EQ(file.sampleRate(), 48000);
    EXPECT_EQ(file.channels(), 1);
    EXPECT_EQ(file.bitsPerSample(), 16);
    EXPECT_FALSE(file.isFloat());
    EXPECT_EQ(file.frameCount(), 48000);
    EXPECT_DOUBLE_EQ(file.duration(), 1.0);
    ASSERT_TRUE(file.timeReference());
    EXPECT_EQ(*file.timeReference(), 8294304000LL);
    ASSERT_TRUE(file.originationDate());
    EXPECT_EQ(*file.originationDate(), localTime("2024-05-01 12:30:00"));
    // With no iXML in this file, rate and drop flag come from the sSPEED entry of the bext
    // description: 025.000 gives 25/1 and ND gives no drop frame.
    ASSERT_TRUE(file.tcRate());
    EXPECT_EQ(*file.tcRate(), (FrameRate{25, 1}));
    EXPECT_EQ(file.tcDropFrame(), std::optional<bool>(false));
    EXPECT_TRUE(file.trackNames().empty());
    EXPECT_FALSE(file.takeName());
    expectSamplesMatchFfmpeg(file, dir / "raw");
}

// Two seconds of sound would fit a plain RIFF file easily, so ffmpeg is told to write RF64 always.
// The two channels hold different tones, so swapped channels would fail the sample comparison.
TEST(WAVFile, ReadsFfmpegRf64WithDs64)
{
    TempDir dir;
    auto path = dir / "rf64.wav";
    runOrFail({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=440:d=2", "-f", "lavfi", "-i",
               "sine=f=1000:d=2", "-filter_complex", "[0:a][1:a]amerge=inputs=2", "-ar", "44100", "-c:a",
               "pcm_s16le", "-rf64", "always", path.string()});
    // Checks the premise: if ffmpeg wrote plain RIFF here, the rest would pass without touching
    // the RF64 path.
    ASSERT_EQ(readAll(path).substr(0, 4), "RF64");
    WAVFile file(path);
    EXPECT_EQ(file.sampleRate(), 44100);
    EXPECT_EQ(file.channels(), 2);
    EXPECT_EQ(file.bitsPerSample(), 16);
    EXPECT_EQ(file.frameCount(), 88200);
    EXPECT_FALSE(file.timeReference());
    expectSamplesMatchFfmpeg(file, dir / "raw");
}

// Covers the fmt chunk whose tag is 0xFFFE and whose real sample type stands in its extension.
// 32-bit integer and 32-bit float have the same size there, so only that inner type tells them
// apart.
TEST(WAVFile, ReadsFfmpegExtensibleFormats)
{
    struct Case {
        const char* codec;
        int64_t bits;
        bool isFloat;
    };
    for (Case c : {Case{"pcm_s24le", 24, false}, Case{"pcm_s32le", 32, false}, Case{"pcm_f32le", 32, true}}) {
        SCOPED_TRACE(c.codec);
        TempDir dir;
        auto path = dir / "ext.wav";
        runOrFail({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=440:d=0.5", "-f", "lavfi", "-i",
                   "anoisesrc=d=0.5:a=0.3", "-filter_complex", "[0:a][1:a]amerge=inputs=2", "-ar", "48000",
                   "-c:a", c.codec, path.string()});
        std::string bytes = readAll(path);
        // Bytes 20 and 21 are the format tag when fmt is the first chunk: 12 bytes of file header,
        // then 8 of chunk header. The casts keep a char above 127 from being sign-extended into
        // the result.
        ASSERT_EQ(static_cast<uint8_t>(bytes[20]) | static_cast<uint8_t>(bytes[21]) << 8, 0xFFFE)
            << "ffmpeg no longer writes an extensible fmt";
        WAVFile file(path);
        EXPECT_EQ(file.bitsPerSample(), c.bits);
        EXPECT_EQ(file.isFloat(), c.isFloat);
        EXPECT_EQ(file.channels(), 2);
        EXPECT_EQ(file.frameCount(), 24000);
        expectSamplesMatchFfmpeg(file, dir / "raw");
    }
}

// ---------------------------------------------------------------------------
// Files written by the chunk writer

TEST(WAVFile, ReadsBw64WithIxml)
{
    TempDir dir;
    WavDescription d;
    d.container = WavContainer::BW64;
    d.channels = 3;
    d.frames = 12000;
    d.sample = whiteNoise(0.8, 7);
    // At 48 kHz one frame of 24000/1001 lasts 2002 samples, so this reference is exactly 864000
    // timecode frames, or ten hours counted at 24 frames a second.
    d.bext = bextAt(864000ull * 2002);
    IxmlInfo ixml;
    ixml.take = "T004";
    ixml.scene = "12A";
    ixml.timecodeRate = "24000/1001";
    ixml.timecodeFlag = "NDF";
    ixml.familyUid = "6F1E2D3C-0001";
    ixml.trackNames = {"Boom", "Lav 1", "Lav 2"};
    d.ixml = ixml;
    auto path = dir / "take4.wav";
    writeWav(path, d);
    ASSERT_EQ(readAll(path).substr(0, 4), "BW64");

    WAVFile file(path);
    EXPECT_EQ(file.channels(), 3);
    EXPECT_EQ(file.bitsPerSample(), 24);
    EXPECT_EQ(file.frameCount(), 12000);
    EXPECT_EQ(file.timeReference(), std::optional<int64_t>(864000LL * 2002));
    EXPECT_EQ(file.originationDate(), std::optional(localTime("2024-05-01 12:30:00")));
    EXPECT_EQ(file.tcRate(), std::optional(FrameRate{24000, 1001}));
    EXPECT_EQ(file.tcDropFrame(), std::optional<bool>(false));
    EXPECT_EQ(file.takeName(), std::optional<std::string>("T004"));
    EXPECT_EQ(file.familyUID(), std::optional<std::string>("6F1E2D3C-0001"));
    EXPECT_EQ(file.trackNames(), (std::vector<std::string>{"Boom", "Lav 1", "Lav 2"}));
    for (int c = 0; c < 3; ++c) {
        // Starting at frame 100 rather than 0 also checks the offset: with three channels of 3
        // bytes, the read begins 900 bytes into the sound.
        auto s = file.samples(c, 100, 50);
        ASSERT_EQ(s.size(), 50u);
        for (int i = 0; i < 50; ++i) {
            // The source value is rounded to the 24-bit steps the file can hold, 1/8388608 each. A
            // float keeps 24 significant bits, so the comparison can be exact. The sample function
            // must give the same value for the same frame and channel each time, as it is called
            // again here.
            double expected = std::round(d.sample(100 + i, c) * 8388608.0) / 8388608.0;
            ASSERT_EQ(s[i], static_cast<float>(expected)) << c << " " << i;
        }
    }
    // ffmpeg agrees on the samples (BW64 read as RF64 once the magic says so).
    std::string bytes = readAll(path);
    bytes.replace(0, 4, "RF64");
    writeAll(dir / "as-rf64.wav", bytes);
    std::vector<float> reference = ffmpegSamples(dir / "as-rf64.wav", dir / "raw");
    // 12000 frames of 3 channels make 36000 values, so the last one, frame 11999 of channel 2, is
    // element 11999 * 3 + 2 = 35999.
    ASSERT_EQ(reference.size(), 36000u);
    EXPECT_EQ(file.samples(2, 11999, 1).at(0), reference[35999]);
}

TEST(WAVFile, DecodesEachSampleFormat)
{
    // The sample type in the file and the type its tag claims are set apart, so that a wrong claim
    // can be tested. The integer cases use values that are whole steps, such as -0.25, which is
    // -8192 in 16 bits; 0.1 is not, and appears only as a float.
    struct Case {
        int bits;
        bool storedAsFloat; // how the samples are written
        bool tagSaysFloat;  // format tag 3 in the fmt chunk
        double value;
        float expected;
    };
    // 16-bit with tag 3 is still integer; 24-bit is always integer.
    for (Case c : {Case{16, false, false, -0.25, -0.25f}, Case{16, false, true, 0.5, 0.5f},
                   Case{24, false, false, 0.125, 0.125f}, Case{24, false, true, -1.0, -1.0f},
                   Case{32, false, false, -0.75, -0.75f}, Case{32, true, true, 0.1, 0.1f}}) {
        SCOPED_TRACE(std::to_string(c.bits) + (c.tagSaysFloat ? " tag 3" : " tag 1"));
        TempDir dir;
        WavDescription d;
        d.channels = 2;
        d.bitsPerSample = c.bits;
        d.isFloat = c.storedAsFloat;
        d.frames = 10;
        // Only channel 1 holds the tested value. Channel 0 is a ramp that stands at 0.09 in frame
        // 9, so reading the wrong channel shows.
        d.sample = [&](int64_t frame, int channel) { return channel == 1 ? c.value : frame * 0.01; };
        WavLayout layout = WavLayout::from(d);
        // Changes the low byte of the format tag after the layout is built, so the samples keep
        // the form they were written in and just the claim differs.
        layout.find("fmt ")->body[0] = c.tagSaysFloat ? 3 : 1;
        layout.write(dir / "f.wav");
        WAVFile file(dir / "f.wav");
        // isFloat() repeats what the tag says. For 16 and 24 bits with tag 3 it is true although
        // the samples are decoded as integers.
        EXPECT_EQ(file.isFloat(), c.tagSaysFloat);
        auto s = file.samples(1, 0, 100);
        ASSERT_EQ(s.size(), 10u);
        EXPECT_EQ(s[9], c.expected);
    }
}

// ---------------------------------------------------------------------------
// Edge cases of the layout

TEST(WAVFile, CanonicalEmptyFile)
{
    // 44 bytes are 12 of file header, 8 + 16 of fmt and 8 of the data chunk's header. The sound
    // therefore starts exactly at the end of the file.
    TempDir dir;
    WavDescription d = shortMono(16);
    d.frames = 0;
    writeWav(dir / "empty.wav", d);
    ASSERT_EQ(std::filesystem::file_size(dir / "empty.wav"), 44u);
    WAVFile file(dir / "empty.wav");
    EXPECT_EQ(file.frameCount(), 0);
    EXPECT_EQ(file.dataOffset(), 44);
    EXPECT_TRUE(file.samples(0, 0, 10).empty());
    // With no samples there is no mean to take a logarithm of; the level is the floor of -120 dB,
    // the same as for silence.
    EXPECT_EQ(file.level(0), -120);
}

// In RF64 the 64-bit size in the ds64 chunk decides, even when it is smaller than the sound in the
// file, and it is cut to the file's end when larger. The layout holds 1000 frames, 3000 bytes, in
// all three parts.
TEST(WAVFile, Rf64TakesDataSizeFromDs64CutToFileEnd)
{
    TempDir dir;
    WavDescription d = shortMono();
    d.container = WavContainer::RF64;
    d.frames = 1000;
    {
        WavLayout layout = WavLayout::from(d);
        layout.ds64DataSize = 300; // 100 frames of 3 bytes
        layout.write(dir / "small.wav");
        EXPECT_EQ(WAVFile(dir / "small.wav").frameCount(), 100);
    }
    {
        WavLayout layout = WavLayout::from(d);
        // 2^40 bytes are claimed and 3000 are there, so the count falls back to the 1000 frames
        // present.
        layout.ds64DataSize = 1ull << 40; // more than the file holds
        layout.write(dir / "big.wav");
        EXPECT_EQ(WAVFile(dir / "big.wav").frameCount(), 1000);
    }
    {
        WavLayout layout = WavLayout::from(d);
        // This value also tests for overflow: an end worked out as offset plus size in 64 bits
        // would wrap round to one byte before the offset.
        layout.ds64DataSize = ~0ull; // damaged: 2^64 - 1
        // The text is 18 bytes and its chunk header 8, so 3026 bytes count as sound: 1008 whole
        // frames of 3 bytes, with 2 bytes left over.
        layout.add(makeChunk("iXML", "<TAKE>after</TAKE>"));
        layout.write(dir / "huge.wav");
        WAVFile file(dir / "huge.wav");
        // The data runs to the end of the file, so the iXML after it counts as sound.
        EXPECT_EQ(file.frameCount(), (3000 + 8 + 18) / 3);
        EXPECT_FALSE(file.takeName());
    }
}

TEST(WAVFile, OpenEndedDataChunkRunsToFileEnd)
{
    TempDir dir;
    WavLayout layout = WavLayout::from(shortMono(16));
    // All ones in the 32-bit size field means the length was not filled in, even in a plain RIFF
    // file. The sound is then 9600 + 8 + 14 = 9622 bytes, or 4811 frames of 2 bytes.
    layout.find("data")->declaredSize = 0xFFFFFFFFu;
    layout.add(makeChunk("iXML", "<TAKE>9</TAKE>")); // 14 bytes: swallowed as sound
    layout.write(dir / "open.wav");
    WAVFile file(dir / "open.wav");
    EXPECT_EQ(file.frameCount(), (9600 + 8 + 14) / 2);
    EXPECT_FALSE(file.takeName());
}

TEST(WAVFile, OddChunkSizes)
{
    TempDir dir;
    WavDescription d = shortMono();
    IxmlInfo ixml;
    ixml.take = "7";
    d.ixml = ixml;
    {
        WavLayout layout = WavLayout::from(d);
        // The chunk takes 8 + 3 + 1 = 12 bytes with its pad byte. A reader that steps by the
        // stated size alone would land on the pad byte and miss the chunks after it.
        layout.insert(0, makeChunk("JUNK", "abc")); // odd, padded
        layout.write(dir / "padded.wav");
        WAVFile file(dir / "padded.wav");
        EXPECT_EQ(file.frameCount(), 4800);
        EXPECT_EQ(file.takeName(), std::optional<std::string>("7"));
    }
    {
        // Without the pad byte every later header is read one byte early: the
        // walk finds no format chunk.
        WavLayout layout = WavLayout::from(d);
        // The chunk now takes 11 bytes while the reader steps 12, so the next chunk's name loses
        // its first letter.
        layout.insert(0, makeChunk("JUNK", "abc")).padOdd = false;
        layout.write(dir / "unpadded.wav");
        EXPECT_EQ(failureOf(dir / "unpadded.wav"), "unpadded.wav: missing audio format or data");
    }
    {
        // An odd data chunk at the very end, pad byte missing: the sound is all there.
        WavDescription odd = shortMono(24);
        // Five frames of 3 bytes are 15 bytes. A reader that wanted the sixteenth, the pad byte,
        // inside the file would refuse or shorten good sound.
        odd.frames = 5;
        WavLayout layout = WavLayout::from(odd);
        layout.find("data")->padOdd = false;
        layout.write(dir / "odd-data.wav");
        EXPECT_EQ(WAVFile(dir / "odd-data.wav").frameCount(), 5);
    }
}

TEST(WAVFile, DataChunkPastEndIsCut)
{
    TempDir dir;
    WavLayout layout = WavLayout::from(shortMono(24));
    // The chunk claims 1000000 bytes and holds 14400. frameCount() tells what can be read,
    // declaredFrameCount() what the header promised.
    layout.find("data")->declaredSize = 1000000;
    layout.write(dir / "long.wav");
    WAVFile file(dir / "long.wav");
    EXPECT_EQ(file.frameCount(), 4800);
    // From frame 4790 only 10 of the 4800 frames remain, so the 100 asked for are cut to those and
    // nothing is read beyond the sound.
    EXPECT_EQ(file.samples(0, 4790, 100).size(), 10u);
    EXPECT_EQ(file.declaredFrameCount(), 1000000 / 3); // what is missing can be told

    // A partial last frame is not a frame.
    layout.truncateAt = layout.fileSize() - 2;
    // Two bytes less leave 14398, which is 4799 whole frames and one byte. The declared count
    // comes from the header and does not change with the cut.
    layout.write(dir / "partial.wav");
    EXPECT_EQ(WAVFile(dir / "partial.wav").frameCount(), 4799);
    EXPECT_EQ(WAVFile(dir / "partial.wav").declaredFrameCount(), 1000000 / 3);
}

TEST(WAVFile, DeclaredFramesTellAFileCutShort)
{
    TempDir dir;
    struct Case {
        const char* what;
        WavContainer container;
        std::optional<uint32_t> sizeField; // the data chunk's, when not its true size
        uint64_t cutBytes;                 // cut off the end of the file
        int64_t frames, declared;
    };
    // The cut takes 3000 bytes, which is 1000 frames of 3 bytes, so 3800 of 4800 remain. In the
    // last case the size field states no length, so the declared count can only be what is there,
    // and the loss does not show.
    const Case cases[] = {
        {"whole", WavContainer::RIFF, std::nullopt, 0, 4800, 4800},
        {"RIFF cut", WavContainer::RIFF, std::nullopt, 3000, 3800, 4800},
        {"RF64 cut, its size in ds64", WavContainer::RF64, std::nullopt, 3000, 3800, 4800},
        {"size never written", WavContainer::RIFF, 0xFFFFFFFFu, 3000, 3800, 3800},
    };
    for (const Case& c : cases) {
        WavDescription d = shortMono();
        d.container = c.container;
        WavLayout layout = WavLayout::from(d);
        if (c.sizeField)
            layout.find("data")->declaredSize = *c.sizeField;
        // fileSize() counts the bytes the layout really writes, not the size its data chunk
        // declares; otherwise the case with a size of 0xFFFFFFFF would not be cut at all.
        if (c.cutBytes)
            layout.truncateAt = layout.fileSize() - c.cutBytes;
        layout.write(dir / "cut.wav");
        WAVFile file(dir / "cut.wav");
        EXPECT_EQ(file.frameCount(), c.frames) << c.what;
        EXPECT_EQ(file.declaredFrameCount(), c.declared) << c.what;
    }
}

TEST(WAVFile, ChunkOrderAndLaterChunksReplaceEarlier)
{
    TempDir dir;
    WavDescription d = shortMono();
    d.bext = bextAt(1000);
    WavLayout layout = WavLayout::from(d);
    // When the data chunk is met first, the frame size is not known yet, so the frame count must
    // wait until the walk has also seen fmt.
    layout.move("data", 0); // data before fmt
    BextInfo second = bextAt(2000);
    second.originationDate = "2023-01-02";
    // The second bext comes after the first one, and both its time reference and its date must
    // win: 2000 instead of 1000, and 2023 instead of 2024.
    layout.add(makeChunk("bext", second.body()));
    layout.write(dir / "order.wav");
    WAVFile file(dir / "order.wav");
    EXPECT_EQ(file.frameCount(), 4800);
    EXPECT_EQ(file.timeReference(), std::optional<int64_t>(2000));
    EXPECT_EQ(file.originationDate(), std::optional(localTime("2023-01-02 12:30:00")));
}

// Two kinds of refusal are told apart. A file without a whole and known 12-byte header is not a
// WAV file; one with that header but no usable format or no sound lacks audio format or data.
TEST(WAVFile, TopLevelFailures)
{
    TempDir dir;
    std::string valid = WavLayout::from(shortMono(16)).bytes();
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;
    };
    std::string wrongForm = valid;
    // Bytes 8 to 11 hold the form type, WAVE in a good file; bytes 0 to 3 hold the container's
    // magic.
    wrongForm.replace(8, 4, "AVI ");
    std::string wrongMagic = valid;
    wrongMagic.replace(0, 4, "RIFX");

    // Starts from a fresh layout at each call, so the edit of one case does not carry over into
    // the next. The parameter is auto because each lambda passed in has its own type.
    auto build = [](auto edit) {
        WavLayout layout = WavLayout::from(shortMono(16));
        edit(layout);
        return layout.bytes();
    };
    // The first and fifth cases stand on either side of the header's length: 11 bytes are too few
    // to be a WAV file, 12 bytes pass that check and fail for want of chunks. In the fmt body the
    // channel count starts at byte 2 and the sample rate at byte 4; a zero in either counts as no
    // format.
    std::vector<Case> cases = {
        {"tiny.wav", valid.substr(0, 11), "tiny.wav is not a WAV file"},
        {"empty.wav", "", "empty.wav is not a WAV file"},
        {"form.wav", wrongForm, "form.wav is not a WAV file"},
        {"magic.wav", wrongMagic, "magic.wav is not a WAV file"},
        {"header.wav", valid.substr(0, 12), "header.wav: missing audio format or data"},
        {"nodata.wav", build([](WavLayout& l) { l.remove("data"); }), "nodata.wav: missing audio format or data"},
        {"nofmt.wav", build([](WavLayout& l) { l.remove("fmt "); }), "nofmt.wav: missing audio format or data"},
        {"nochan.wav", build([](WavLayout& l) { l.find("fmt ")->body[2] = 0; }),
         "nochan.wav: missing audio format or data"},
        {"norate.wav", build([](WavLayout& l) { std::memset(&l.find("fmt ")->body[4], 0, 4); }),
         "norate.wav: missing audio format or data"},
    };
    for (const auto& c : cases) {
        writeAll(dir / c.name, c.bytes);
        EXPECT_EQ(failureOf(dir / c.name), c.message);
    }

    // The chunks of these files are in order, and just the sample size is refused. The message
    // names the file and the bits, so a user can see which take is meant and why.
    WavDescription eight = shortMono(8);
    writeWav(dir / "take1.wav", eight);
    EXPECT_EQ(failureOf(dir / "take1.wav"), "take1.wav: 8-bit audio is not supported");
    WavDescription doubles = shortMono(64);
    doubles.isFloat = true;
    writeWav(dir / "take1.wav", doubles);
    EXPECT_EQ(failureOf(dir / "take1.wav"), "take1.wav: 64-bit audio is not supported");
    // ffmpeg's 8-bit file fails the same way.
    runOrFail({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=d=0.1", "-c:a", "pcm_u8",
               (dir / "u8.wav").string()});
    EXPECT_EQ(failureOf(dir / "u8.wav"), "u8.wav: 8-bit audio is not supported");

    // A file that cannot be opened at all is a system error, not a StampError, so failureOf would
    // let it through.
    EXPECT_THROW(WAVFile(dir / "missing.wav"), std::system_error);
}

// ---------------------------------------------------------------------------
// bext and iXML

TEST(WAVFile, BextLengthDecidesTimeFields)
{
    TempDir dir;
    // The time reference is the last of the fields needed here and ends at byte 346: 256 of
    // description, 32 + 32 of originator texts, 10 of date, 8 of time and 8 of reference. One byte
    // less cuts it, and the date is then dropped too, although its own bytes are all there.
    for (size_t size : {345u, 346u}) {
        WavDescription d = shortMono();
        d.bext = bextAt(123456789, "sSPEED=025.000-ND");
        d.bext->bodySize = size;
        writeWav(dir / "b.wav", d);
        WAVFile file(dir / "b.wav");
        SCOPED_TRACE(size);
        EXPECT_EQ(file.timeReference().has_value(), size == 346);
        EXPECT_EQ(file.originationDate().has_value(), size == 346);
        // Reading the value of an empty optional is undefined, so the number is compared only for
        // the longer chunk.
        if (size == 346) {
            EXPECT_EQ(*file.timeReference(), 123456789);
        }
        // The description is read whatever the length.
        EXPECT_EQ(file.tcRate(), std::optional(FrameRate{25, 1}));
    }
}

TEST(WAVFile, OriginationDateForms)
{
    TempDir dir;
    struct Case {
        const char* date;
        const char* time;
        std::optional<std::string> expected;
    };
    // Dashes, colons and slashes are all taken between the numbers of a date, and dashes or colons
    // in a time. What has the right shape must still be a real day: 2023-02-29 gives no date
    // rather than the first of March.
    for (Case c : {Case{"2024:05:01", "12-30-00", "2024-05-01 12:30:00"},
                   Case{"2024/12/31", "23:59:59", "2024-12-31 23:59:59"},
                   Case{"2024-07-15", "06:00:00", "2024-07-15 06:00:00"}, // summer time where there is any
                   Case{"2023-02-29", "10:00:00", std::nullopt}, Case{"2024-13-01", "10:00:00", std::nullopt},
                   Case{"", "", std::nullopt}, Case{"yesterday", "10:00:00", std::nullopt},
                   // Leap years: every fourth, but not centuries unless the fourth.
                   Case{"2000-02-29", "10:00:00", "2000-02-29 10:00:00"},
                   Case{"1900-02-29", "10:00:00", std::nullopt}, Case{"1900-02-28", "10:00:00", "1900-02-28 10:00:00"},
                   // A digit field longer than its pattern is no date.
                   Case{"02024-5-01", "10:00:00", std::nullopt}, Case{"2024-005-1", "10:00:00", std::nullopt},
                   Case{"2024-05-01", "010:00:00", std::nullopt},
                   // Dates the clock cannot hold are damage, not times (nanoseconds in 64 bits: 1678 to 2262).
                   Case{"2261-12-31", "10:00:00", "2261-12-31 10:00:00"},
                   Case{"1678-01-02", "10:00:00", "1678-01-02 10:00:00"},
                   Case{"2263-01-01", "10:00:00", std::nullopt}, Case{"9999-12-31", "23:59:59", std::nullopt},
                   Case{"1677-01-01", "10:00:00", std::nullopt}, Case{"0001-01-01", "00:00:00", std::nullopt}}) {
        SCOPED_TRACE(std::string(c.date) + " " + c.time);
        WavDescription d = shortMono();
        BextInfo b = bextAt(0);
        b.originationDate = c.date;
        b.originationTime = c.time;
        d.bext = b;
        writeWav(dir / "d.wav", d);
        WAVFile file(dir / "d.wav");
        if (c.expected)
            EXPECT_EQ(file.originationDate(), std::optional(localTime(*c.expected)));
        else
            EXPECT_FALSE(file.originationDate());
        // A refused date does not take the time reference with it. Zero is a real value here,
        // midnight, and must not be mistaken for a missing one.
        EXPECT_EQ(file.timeReference(), std::optional<int64_t>(0));
    }
}

TEST(WAVFile, TimecodeRateAndDropFlag)
{
    TempDir dir;
    struct Case {
        const char* name;
        std::optional<std::string> rate;
        std::optional<std::string> flag;
        std::string description;
        std::optional<FrameRate> expectedRate;
        std::optional<bool> expectedDrop;
    };
    const std::optional<std::string> none;
    // A usable iXML rate settles the matter: bext then supplies neither rate nor flag, so 25/1
    // beside 029.970-DF leaves the flag unset. Without such a rate, bext gives the rate, and the
    // flag too unless iXML states one. Rounded speeds become exact fractions: 029.970 is
    // 30000/1001. The literals are split after the byte escapes because a hex escape swallows
    // every hex digit that follows it.
    std::vector<Case> cases = {
        {"ixml df", "30000/1001", "df", "", FrameRate{30000, 1001}, true},
        {"ixml ndf", "30000/1001", "NDF", "", FrameRate{30000, 1001}, false},
        {"ixml no flag", "30000/1001", none, "", FrameRate{30000, 1001}, std::nullopt},
        {"ixml wins over bext", "25/1", none, "sSPEED=029.970-DF", FrameRate{25, 1}, std::nullopt},
        {"bext df", none, none, "sSPEED=029.970-DF\r\nsTAKE=3", FrameRate{30000, 1001}, true},
        {"bext nd", none, none, "sSPEED=025.000-ND", FrameRate{25, 1}, false},
        {"bext rate, ixml flag", none, "DF", "sSPEED=029.970-ND", FrameRate{30000, 1001}, true},
        {"unparsable ixml rate", "fast", none, "sSPEED=023.976-ND", FrameRate{24000, 1001}, false},
        {"zero duration", "25/0", none, "", std::nullopt, std::nullopt},
        {"zero timescale", "0/1", none, "sSPEED=000.000-ND", std::nullopt, false},
        {"nothing", none, none, "just a note", std::nullopt, std::nullopt},
        {"lower-case key", none, none, "sspeed=025.000-ND", std::nullopt, std::nullopt},
        // A day of its frames would not fit 64 bits: damage, so the bext rate is used.
        {"absurd ixml rate", "1000000000000000/1", none, "sSPEED=025.000-ND", FrameRate{25, 1}, false},
        {"absurd ixml rate alone", "1000000000000000/1", "NDF", "", std::nullopt, false},
        {"fastest rate taken", "1000000/1", none, "", FrameRate{1000000, 1}, std::nullopt},
        // Unicode spaces around the values are trimmed like blanks: no-break,
        // narrow no-break, thin, en and ideographic spaces, mixed with blanks,
        // tabs and line breaks. A value refused would let the bext rate in.
        {"ixml no-break spaces", "\xC2\xA0" "30000/1001" "\xC2\xA0", "\xE2\x80\xAF" "DF" "\xC2\xA0",
         "sSPEED=025.000-ND", FrameRate{30000, 1001}, true},
        {"ixml thin, en and ideographic spaces", " \t\xE2\x80\x89" "24000/1001" "\xE3\x80\x80 ",
         "\n\xE2\x80\x82" "df" "\xE2\x80\x89\r\n", "sSPEED=025.000-ND", FrameRate{24000, 1001}, true},
        {"ixml no-break spaces, no flag", "\xC2\xA0\xC2\xA0" "48/1" "\xE2\x80\xAF", none, "sSPEED=025.000-ND",
         FrameRate{48, 1}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WavDescription d = shortMono();
        d.bext = bextAt(0, c.description);
        // The iXML chunk is written only when a case states a rate or a flag, so the bext cases
        // run on files without one. The bext chunk is there in all of them, if need be with an
        // empty description.
        if (c.rate || c.flag) {
            IxmlInfo ixml;
            ixml.timecodeRate = c.rate;
            ixml.timecodeFlag = c.flag;
            d.ixml = ixml;
        }
        writeWav(dir / "tc.wav", d);
        WAVFile file(dir / "tc.wav");
        EXPECT_EQ(file.tcRate(), c.expectedRate);
        EXPECT_EQ(file.tcDropFrame(), c.expectedDrop);
        // Whatever the source, a rate that is handed out must be fit to calculate with; the cases
        // without a rate have nothing to check.
        if (file.tcRate()) {
            EXPECT_TRUE(file.tcRate()->isUsable());
        }
    }
}

TEST(WAVFile, InvalidUtf8IxmlIsIgnoredAsAWhole)
{
    TempDir dir;
    WavDescription d = shortMono();
    d.bext = bextAt(0, "sSPEED=029.970-DF");
    IxmlInfo ixml;
    ixml.take = "5";
    ixml.timecodeRate = "25/1";
    ixml.trackNames = {"Boom"};
    // The byte C3 opens a two-byte UTF-8 character, and 28, an opening bracket, cannot continue
    // it. This one bad note must discard the take, the track and the rate of 25/1, all of which
    // are well formed.
    ixml.extraXml = "<NOTE>\xC3\x28</NOTE>\n";
    d.ixml = ixml;
    writeWav(dir / "bad.wav", d);
    WAVFile file(dir / "bad.wav");
    EXPECT_FALSE(file.takeName());
    EXPECT_TRUE(file.trackNames().empty());
    // The rate is the one from the bext description, as if the file had no iXML.
    EXPECT_EQ(file.tcRate(), std::optional(FrameRate{30000, 1001}));
    EXPECT_EQ(file.tcDropFrame(), std::optional<bool>(true));
}

TEST(WAVFile, TrackNamesComeFromTheTrackListOnly)
{
    // A DAW's iXML (as Nuendo writes it) holds an attribute list whose
    // entries have NAME tags too; they name no tracks.
    const std::string attributes = "<STEINBERG>\n<ATTR_LIST>\n"
                                   "<ATTR><TYPE>string</TYPE><NAME>MediaCompany</NAME><VALUE>Studio</VALUE></ATTR>\n"
                                   "<ATTR><TYPE>int</TYPE><NAME>AudioSampleFormatSize</NAME><VALUE>3</VALUE></ATTR>\n"
                                   "</ATTR_LIST>\n</STEINBERG>\n";
    TempDir dir;
    struct Case {
        const char* what;
        std::vector<std::string> trackNames;
        std::string extraXml;
        std::vector<std::string> expected;
    };
    // In the last case two NAME tags lie outside any TRACK, one inside the list and one after it,
    // and both are passed over. The nameless first track still takes its place as an empty text,
    // which keeps Lav in second place.
    const Case cases[] = {
        {"a recorder's track list", {"Boom", "Lav 1"}, "", {"Boom", "Lav 1"}},
        {"a DAW's attributes after the track list", {"Boom", "Lav 1"}, attributes, {"Boom", "Lav 1"}},
        {"a DAW's attributes and no track list", {}, attributes, {}},
        {"a track without a name, and a NAME outside any track",
         {},
         "<TRACK_LIST><TRACK_COUNT>2</TRACK_COUNT><NAME>List</NAME><TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX></TRACK>"
         "<TRACK><NAME>Lav</NAME></TRACK></TRACK_LIST><NAME>After</NAME>",
         {"", "Lav"}}, // the second track names the second channel, not the first
    };
    for (const Case& c : cases) {
        WavDescription d = shortMono();
        IxmlInfo ixml;
        ixml.take = "3";
        ixml.trackNames = c.trackNames;
        ixml.extraXml = c.extraXml;
        d.ixml = ixml;
        // The file has one channel, yet two names are expected back: the list is not shortened to
        // the channel count.
        writeWav(dir / "named.wav", d);
        EXPECT_EQ(WAVFile(dir / "named.wav").trackNames(), c.expected) << c.what;
    }
    // Attributes written before the track list name nothing either.
    EXPECT_EQ(ixmlTrackNames(attributes + "<TRACK_LIST><TRACK><NAME>Boom</NAME></TRACK></TRACK_LIST>", 2),
              std::vector<std::string>{"Boom"});
}

// A TRACK as recorders write it; an empty text leaves the tag out.
std::string ixmlTrack(const std::string& channelIndex, const std::string& interleaveIndex, const std::string& name)
{
    // The texts go in without escaping, so callers must not pass characters that mean something in
    // XML. Given "3", "" and "Lav 2", the track has a channel index and a name but no interleave
    // index.
    std::string x = "<TRACK>";
    if (!channelIndex.empty())
        x += "<CHANNEL_INDEX>" + channelIndex + "</CHANNEL_INDEX>";
    if (!interleaveIndex.empty())
        x += "<INTERLEAVE_INDEX>" + interleaveIndex + "</INTERLEAVE_INDEX>";
    if (!name.empty())
        x += "<NAME>" + name + "</NAME>";
    return x + "</TRACK>";
}

// A track's channel comes from its interleave index if that is a usable number, else from its
// channel index, else from its place in the list. Numbers count from 1, so number 3 fills the
// third name. Channels in between without a name become empty texts, and empty ones at the end are
// left off.
TEST(WAVFile, TrackNamesGoToTheChannelsTheirTracksNumber)
{
    struct Case {
        const char* what;
        std::vector<std::string> tracks;
        std::vector<std::string> expected;
    };
    // In the fourth case Plant has channel index 5 and interleave index 3 and goes to channel 3;
    // the channel index would have left two gaps before it. Among the unusable numbers are zero,
    // text with a letter in it and values far too large; those tracks fall back to their place in
    // the list.
    const Case cases[] = {
        {"a list written out of channel order",
         {ixmlTrack("3", "3", "Lav 2"), ixmlTrack("1", "1", "Boom"), ixmlTrack("2", "2", "Lav 1")},
         {"Boom", "Lav 1", "Lav 2"}},
        {"a track without a name keeps its channel unnamed",
         {ixmlTrack("1", "1", "Boom"), ixmlTrack("2", "2", ""), ixmlTrack("3", "3", "Lav")},
         {"Boom", "", "Lav"}},
        {"only the recorder's channels stated",
         {ixmlTrack("2", "", "Lav"), ixmlTrack("1", "", "Boom")},
         {"Boom", "Lav"}},
        {"recorder tracks 1, 2 and 5 in a three-channel file: the file's own order counts",
         {ixmlTrack("1", "1", "Boom"), ixmlTrack("2", "2", "Lav 1"), ixmlTrack("5", "3", "Plant")},
         {"Boom", "Lav 1", "Plant"}},
        {"a file split from a polyphonic recording: its one channel",
         {ixmlTrack("4", "1", "Lav 3")},
         {"Lav 3"}},
        {"no numbers: the place in the list",
         {ixmlTrack("", "", "Boom"), ixmlTrack("", "", ""), ixmlTrack("", "", "Lav")},
         {"Boom", "", "Lav"}},
        {"numbers that name no channel count as none",
         {ixmlTrack("0", "", "Boom"), ixmlTrack("x2", "", "Lav"), ixmlTrack("70000", "99999", "Plant")},
         {"Boom", "Lav", "Plant"}},
        {"two tracks for one channel: the first stays",
         {ixmlTrack("1", "1", "Boom"), ixmlTrack("1", "1", "Again"), ixmlTrack("2", "2", "Lav")},
         {"Boom", "Lav"}},
        {"the last channels unnamed",
         {ixmlTrack("1", "1", "Boom"), ixmlTrack("2", "2", ""), ixmlTrack("3", "3", "")},
         {"Boom"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::string list = "<TRACK_LIST><TRACK_COUNT>" + std::to_string(c.tracks.size()) + "</TRACK_COUNT>";
        for (const auto& track : c.tracks)
            list += track;
        list += "</TRACK_LIST>\n";
        WavDescription d = shortMono();
        // Three channels in every case, even for the split file, so the results rest on the
        // numbers alone and not on the special rule for one-channel files.
        d.channels = 3;
        IxmlInfo ixml;
        ixml.extraXml = list;
        d.ixml = ixml;
        writeWav(dir / "named.wav", d);
        EXPECT_EQ(WAVFile(dir / "named.wav").trackNames(), c.expected) << c.what;
    }
}

// A one-channel file is often one track of a polyphonic recording split into
// files, whose iXML numbers the track by the recorder's input.
TEST(WAVFile, AOneChannelFilesOnlyTrackNamesItsChannel)
{
    struct Case {
        const char* what;
        int channels;
        // Kept apart by list because the number of tracks is counted over all lists of the file,
        // not within one.
        std::vector<std::vector<std::string>> lists; // the tracks of each TRACK_LIST
        std::vector<std::string> expected;
    };
    // When a file has one channel and one track in all, the track's name goes to that channel
    // whatever its numbers say. With two tracks, even in separate lists, the numbers decide again:
    // 3 and 4 give two empty names, then Lav 2 and Lav 3. With two channels a single track
    // numbered 3 also stays third.
    const Case cases[] = {
        {"the recorder's input only", 1, {{ixmlTrack("3", "", "Lav 2")}}, {"Lav 2"}},
        {"an interleave index past the file's channels", 1, {{ixmlTrack("", "3", "Lav 2")}}, {"Lav 2"}},
        {"the input and the file's own channel", 1, {{ixmlTrack("3", "1", "Lav 2")}}, {"Lav 2"}},
        {"no numbers", 1, {{ixmlTrack("", "", "Lav 2")}}, {"Lav 2"}},
        {"a track without a name keeps the file's own", 1, {{ixmlTrack("3", "", "")}}, {}},
        {"two tracks: which is the file's cannot be told, so the numbers count",
         1,
         {{ixmlTrack("3", "", "Lav 2"), ixmlTrack("4", "", "Lav 3")}},
         {"", "", "Lav 2", "Lav 3"}},
        {"two tracks numbered by the file's own channels", 1,
         {{ixmlTrack("1", "1", "Boom"), ixmlTrack("2", "2", "Lav")}}, {"Boom", "Lav"}},
        {"one track in each of two lists", 1,
         {{ixmlTrack("3", "", "Lav 2")}, {ixmlTrack("1", "", "Boom")}}, {"Boom", "", "Lav 2"}},
        {"a file of two channels keeps the numbers", 2, {{ixmlTrack("3", "", "Lav 2")}}, {"", "", "Lav 2"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::string lists;
        for (const auto& tracks : c.lists) {
            lists += "<TRACK_LIST><TRACK_COUNT>" + std::to_string(tracks.size()) + "</TRACK_COUNT>";
            for (const auto& track : tracks)
                lists += track;
            lists += "</TRACK_LIST>\n";
        }
        WavDescription d = shortMono();
        d.channels = c.channels;
        IxmlInfo ixml;
        ixml.take = "4";
        ixml.extraXml = lists;
        d.ixml = ixml;
        writeWav(dir / "split.wav", d);
        const WAVFile file(dir / "split.wav");
        EXPECT_EQ(file.trackNames(), c.expected) << c.what;
        // Setting the names right must not disturb the other iXML values, so the take is checked
        // in each case too.
        EXPECT_EQ(file.takeName(), std::optional<std::string>("4")) << c.what;
    }
}

TEST(WAVFile, IxmlCutAtFileEndKeepsWhatIsThere)
{
    TempDir dir;
    WavDescription d = shortMono();
    IxmlInfo ixml;
    ixml.take = "12";
    ixml.trackNames = {"Boom", "Lav"};
    d.ixml = ixml;
    WavLayout layout = WavLayout::from(d);
    // The chunk has to be last: a cut in front of the sound would lose the sound as well.
    layout.move("iXML", 99); // last, after the data
    std::string xml = layout.find("iXML")->body;
    // Takes off everything from the second name's opening tag to the end, so the chunk still
    // declares its full size but its text stops there. The take and the first name have their
    // closing tags before the cut and are kept.
    layout.truncateAt = layout.fileSize() - (xml.size() - xml.find("<NAME>Lav"));
    layout.write(dir / "cut.wav");
    WAVFile file(dir / "cut.wav");
    EXPECT_EQ(file.frameCount(), 4800);
    EXPECT_EQ(file.takeName(), std::optional<std::string>("12"));
    EXPECT_EQ(file.trackNames(), std::vector<std::string>{"Boom"});
}

// Positions add time references to frame counts and are worked in doubles: a
// time reference past 2^53 samples is damage, however the file says it.
TEST(WAVFile, TimeReferencesThatPositionsCannotHoldAreDropped)
{
    TempDir dir;
    // 2^53 is the last value kept, as 2^53 + 1 is the first whole number a double cannot hold. The
    // last case would turn into -4294967296 as a signed number, so a check of the upper limit made
    // after that conversion would let it pass.
    const std::pair<uint64_t, bool> cases[] = {
        {0, true},
        {8294304000ull, true},
        {1ull << 53, true},
        {(1ull << 53) + 1, false},
        {0x7FFFFFFFFFFFFFF0ull, false},
        {0x7FFFFFFFFFFFFFFFull, false},
        {0xFFFFFFFF00000000ull, false},
    };
    for (const auto& [reference, kept] : cases) {
        SCOPED_TRACE(reference);
        WavDescription d = shortMono();
        d.bext = bextAt(reference);
        writeWav(dir / "t.wav", d);
        WAVFile file(dir / "t.wav");
        EXPECT_EQ(file.timeReference(), kept ? std::optional(static_cast<int64_t>(reference)) : std::nullopt);
        // Only the time reference is dropped; the date in the same chunk remains good.
        EXPECT_TRUE(file.originationDate());
    }
}

// ---------------------------------------------------------------------------
// Reading samples

TEST(WAVFile, SamplesRangeIsCut)
{
    TempDir dir;
    WavDescription d = shortMono(16);
    d.channels = 2;
    d.frames = 100;
    // Steps of 1/128 are exact in 16 bits, so the results can be compared exactly. The two
    // channels have opposite signs, which shows at once if the wrong one is read.
    d.sample = [](int64_t frame, int channel) { return (channel ? -1.0 : 1.0) * frame / 128.0; };
    writeWav(dir / "r.wav", d);
    WAVFile file(dir / "r.wav");
    // A negative start is moved to 0 and the count stays as asked: this gives frames 0, 1 and 2,
    // not the empty range that -5 to -2 would be.
    auto head = file.samples(1, -5, 3);
    ASSERT_EQ(head.size(), 3u);
    EXPECT_EQ(head[2], -2.0f / 128);
    auto tail = file.samples(0, 95, 1000);
    ASSERT_EQ(tail.size(), 5u);
    EXPECT_EQ(tail[4], 99.0f / 128);
    // A start at the very end, a count of zero and a channel the file does not have all give an
    // empty result and no exception.
    EXPECT_TRUE(file.samples(0, 100, 10).empty());
    EXPECT_TRUE(file.samples(0, 10, 0).empty());
    EXPECT_TRUE(file.samples(2, 0, 10).empty());
    EXPECT_TRUE(file.samples(-1, 0, 10).empty());
}

TEST(WAVFile, MixIntoAddsScaledSamples)
{
    TempDir dir;
    WavDescription d = shortMono(24);
    d.channels = 2;
    d.frames = 50;
    d.sample = [](int64_t frame, int channel) { return channel ? 0.5 : frame / 64.0; };
    writeWav(dir / "m.wav", d);
    WAVFile file(dir / "m.wav");
    // The buffer starts at 1 instead of 0, so a mixInto that overwrote instead of adding would
    // fail.
    std::vector<float> buffer(10, 1.0f);
    // Channel 0 at frame 10 + i is (10 + i) / 64, and half of it is added. The next call adds 0.5
    // * -2 = -1 from the last ten frames of channel 1. The first element ends as 1 + 10/128 - 1 =
    // 0.078125.
    file.mixInto(0, 10, 10, buffer.data(), 0.5f);
    file.mixInto(1, 40, 10, buffer.data(), -2.0f);
    for (int i = 0; i < 10; ++i)
        EXPECT_FLOAT_EQ(buffer[i], 1.0f + (10 + i) / 128.0f - 1.0f);
}

TEST(WAVFile, LevelOfSineAndSilence)
{
    TempDir dir;
    struct Case {
        int64_t frames;
        double amplitude;
        double expectedDb;
    };
    // A sine of amplitude a has mean square a^2/2.
    for (Case c : {Case{48000 * 30, 0.5, 10 * std::log10(0.125)}, Case{1000, 0.5, 10 * std::log10(0.125)},
                   Case{48000, 0.0, -120.0}}) {
        // For an amplitude of 0.5 the mean square is 0.125, about -9.03 dB. The long file, the one
        // of 1000 frames and silence must all work, and silence gives the floor of -120 dB rather
        // than minus infinity.
        WavDescription d = shortMono(24);
        d.frames = c.frames;
        d.sample = sineWave(1000, c.amplitude, 48000);
        writeWav(dir / "l.wav", d);
        EXPECT_NEAR(WAVFile(dir / "l.wav").level(0), c.expectedDb, 0.02) << c.frames;
    }
    // Probes spread over the file: sound only in the last two seconds still counts.
    WavDescription d = shortMono(16);
    // The last 2 of 60 seconds hold a constant 0.5, whose mean square is 0.25. Measured over the
    // whole file the level would be 0.25 / 30, about -20.8 dB. The expected 0.25 / 8, about -15.05
    // dB, says that an eighth of the measured sound lies in those seconds, so a change to the
    // number or length of the probes changes this value.
    d.frames = 48000 * 60;
    d.sample = [](int64_t frame, int) { return frame >= 48000 * 58 ? 0.5 : 0.0; };
    writeWav(dir / "late.wav", d);
    EXPECT_NEAR(WAVFile(dir / "late.wav").level(0), 10 * std::log10(0.25 / 8), 0.01);
}

// ---------------------------------------------------------------------------
// Byte and text helpers

TEST(WAVFileText, ByteReadersAndFourCC)
{
    const uint8_t raw[] = {'f', 'm', 't', ' ', 0x01, 0x02, 0x03, 0x04, 0xFF, 'a', 0, 'b'};
    std::span<const uint8_t> b(raw);
    EXPECT_EQ(readUInt16LE(b, 4), 0x0201);
    EXPECT_EQ(readUInt32LE(b, 4), 0x04030201u);
    // The eight bytes from offset 4 end exactly at the end of the 12 bytes. One offset further, a
    // byte is missing and the result is 0, not a number made of the seven that are left.
    EXPECT_EQ(readUInt64LE(b, 4), 0x6200'61FF'0403'0201ull);
    EXPECT_EQ(readUInt64LE(b, 5), 0u);
    // A negative offset also gives 0, so a caller cannot tell a field outside the bytes from one
    // that holds zero.
    EXPECT_EQ(readUInt16LE(b, -1), 0);
    EXPECT_EQ(readUInt32LE(b, 11), 0u);
    EXPECT_EQ(fourCC(b, 0), "fmt ");
    // The lone byte FF is not valid UTF-8 and becomes the three bytes of the replacement
    // character, so four bytes give a text of six. The length is stated because the zero byte
    // inside would otherwise end the expected string.
    EXPECT_EQ(fourCC(b, 8), std::string("\xEF\xBF\xBD" "a\0b", 6));
    EXPECT_EQ(fourCC(b, 9), "");
    EXPECT_EQ(fourCC(b, -1), "");
}

TEST(WAVFileText, FixedText)
{
    // Fifteen bytes in all: the padded name fills 0 to 8, then come a two-byte character, the
    // invalid byte FF at 11, a line break, an x and a blank at 14. The length of 9 is needed to
    // keep the zero bytes of the literal.
    const std::string s = std::string("  Take\0\0\t", 9) + "\xC3\xA9\xFF\nx ";
    std::span<const uint8_t> b(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    // The blanks in front and the zero bytes and tab behind are all trimmed off.
    EXPECT_EQ(fixedText(b, 0, 9), "Take");
    EXPECT_EQ(fixedText(b, 9, 3), "\xC3\xA9\xEF\xBF\xBD");
    EXPECT_EQ(fixedText(b, 12, 3), "\nx"); // line breaks stay
    // Offset 12 and length 4 would end at 16, one past the end, so the field is refused as a whole
    // instead of being shortened.
    EXPECT_EQ(fixedText(b, 12, 4), "");    // not wholly inside
    EXPECT_EQ(fixedText(b, -1, 2), "");
}

TEST(WAVFileText, FirstXmlTagValue)
{
    using Value = std::optional<std::string_view>;
    // The first of two elements is taken, wherever it is nested, and the blanks and line break
    // around its text are trimmed.
    EXPECT_EQ(firstXmlTagValue("NAME", "<T><NAME> Boom\n</NAME></T><NAME>Lav</NAME>"), Value("Boom"));
    // The opening tag must match to the letter: one with an attribute, one in lower case and one
    // that merely ends in NAME are not found.
    EXPECT_EQ(firstXmlTagValue("NAME", "<NAME id=\"1\">x</NAME><name>y</name><FILE_NAME>z</FILE_NAME>"), Value());
    // An element that is present but empty gives an empty text, which is not the same as no value.
    EXPECT_EQ(firstXmlTagValue("TAKE", "<TAKE_TYPE>x</TAKE_TYPE><TAKE></TAKE>"), Value(""));
    // The text ends at the first closing tag; nested elements of the same name are not paired up.
    EXPECT_EQ(firstXmlTagValue("A", "<A>1<A>2</A>"), Value("1<A>2"));
    // Without a closing tag there is no value, so text cut off in the middle does not pass for a
    // whole one.
    EXPECT_EQ(firstXmlTagValue("NAME", "<NAME>cut"), Value());
}

TEST(WAVFile, DecodeSamplesStopsAtFileEnd)
{
    TempDir dir;
    WavDescription d = shortMono(16);
    d.channels = 2;
    d.frames = 4;
    // Each of the eight samples has its own value, from 0 to 7/16, so a wrong offset or step shows
    // in the result.
    d.sample = [](int64_t frame, int channel) { return (frame * 2 + channel) / 16.0; };
    writeWav(dir / "s.wav", d);
    WAVFile file(dir / "s.wav");
    // The buffer is filled with 9, which no sample in the file can give, so the elements
    // decodeSamples leaves alone can be told from those it writes.
    std::vector<float> out(6, 9.0f);
    // Channel 1 from frame 2: two samples exist, the other four would lie past the end.
    file.decodeSamples(static_cast<uint64_t>(file.dataOffset() + 2 * 4 + 2), 4, 6, out.data());
    EXPECT_EQ(out, (std::vector<float>{5 / 16.0f, 7 / 16.0f, 9, 9, 9, 9}));
    // Starts at the last byte of the file, where a 16-bit sample has only half its bytes. Nothing
    // is written, so the first element keeps the value from the call before.
    file.decodeSamples(file.data().size() - 1, 4, 2, out.data());
    EXPECT_EQ(out[0], 5 / 16.0f);
}
