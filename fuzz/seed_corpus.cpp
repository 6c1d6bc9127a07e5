// Writes the small seed corpus of every fuzz target into <folder>/<target>/:
// master files of each container and depth with their metadata, movie files
// hand-built and (where ffmpeg is installed) made by ffmpeg, MXF files with
// header metadata, and one crafted file of each amplifying kind.
//
//   fuzz_seeds <folder>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/media/MP4Box.h"
#include "support/HostileMedia.h"
#include "support/MovieFixtures.h"
#include "support/MxfKlv.h"
#include "support/Process.h"
#include "support/WavWriter.h"

namespace fs = std::filesystem;
using namespace kn;
using namespace kn::test;

namespace {

void writeWavSeeds(const fs::path& folder)
{
    // One fully described master per container. RIFF keeps the plain format chunk while RF64 and
    // BW64 take the extensible one, so both header forms are in the corpus.
    for (WavContainer container : {WavContainer::RIFF, WavContainer::RF64, WavContainer::BW64}) {
        WavDescription d;
        d.container = container;
        d.channels = 2;
        d.frames = 48;
        d.extensible = container != WavContainer::RIFF;
        d.sample = whiteNoise(0.5, 3);
        BextInfo bext;
        bext.description = "sSPEED=029.970-DF\r\nsTAKE=4";
        bext.originationDate = "2024-05-01";
        bext.originationTime = "12:30:00";
        // This value is larger than 32 bits can hold: the high word is 1 and the low word
        // 0x23456789, so a reader that drops or swaps the halves gets a different start time.
        bext.timeReference = 0x1'2345'6789ull;
        d.bext = bext;
        IxmlInfo ixml;
        ixml.take = "4";
        ixml.timecodeRate = "30000/1001";
        ixml.timecodeFlag = "DF";
        ixml.familyUid = "ABCDEF";
        ixml.trackNames = {"Boom", "Lav"};
        d.ixml = ixml;
        d.listSoftware = "Lavf59.27.100";
        writeWav(folder / ("master-" + std::to_string(static_cast<int>(container)) + ".wav"), d);
    }
    // These masters set no bext, iXML or LIST text, which leaves the reader without a start time
    // or names from them. The 16-bit file holds integers, the 32-bit one floats.
    for (int bits : {16, 32}) {
        WavDescription d;
        d.bitsPerSample = bits;
        d.isFloat = bits == 32;
        d.frames = 32;
        d.sample = sineWave(1000, 0.5, d.sampleRate);
        writeWav(folder / ("plain-" + std::to_string(bits) + ".wav"), d);
    }
}

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// ftyp, a movie box of a picture, a timecode and a sound track, and the media data.
std::string handBuiltMovie(bool quickTime)
{
    const std::string ftyp = text(MP4Box::serialized(*box("ftyp", ftypPayload(quickTime ? "qt  " : "isom"))));
    // Chunk offsets count from the start of the file, so the movie box needs to know where mdat
    // begins, which in turn depends on the movie box's own size. Building it through a function of
    // that position lets it be made twice: once to be measured, once with the real offset.
    auto build = [&](uint32_t mdatAt) {
        // Ten picture samples of 16 bytes fill the first 160 bytes of media, and the extra 8 skips
        // the mdat header.
        auto video = track("vide", 1, 25,
                           {box("stts", sttsPayload({{10, 1}})), box("stsz", stszPayload(16, 10)),
                            box("stco", stcoPayload({mdatAt + 8}))});
        // The timecode track has a single 4-byte sample lasting all ten frames. It sits behind the
        // pictures, at 8 + 160 = 168 bytes from the start of mdat.
        auto tmcd = track("tmcd", 2, 25,
                          {box("stsd", tmcdStsdPayload(0, 25, 1, 25)), box("stts", sttsPayload({{1, 10}})),
                           box("stsz", stszPayload(4, 1)), box("co64", co64Payload({mdatAt + 168}))});
        auto sound = track("soun", 3, 48000, {box("stts", sttsPayload({{1, 19200}}))},
                           {container("edts", {box("elst", elstPayload({-1, 1024}))})});
        // The durations agree: 240/600, 10/25 and 19200/48000 are each 0.4 seconds.
        return container("moov", {box("mvhd", mvhdPayload(600, 240, 4)), video, tmcd, sound});
    };
    // Measuring with offset 0 is enough, because stco and co64 entries have a fixed width and the
    // box keeps its size whatever the offset. The sum holds only while the file is written as
    // ftyp, moov, mdat.
    const uint32_t mdatAt = static_cast<uint32_t>(ftyp.size() + MP4Box::serializedSize(*build(0)));
    Bytes media(160, 0x42);
    appendUInt32BE(media, 90000); // the timecode sample: 01:00:00:00 at 25
    return ftyp + text(MP4Box::serialized(*build(mdatAt))) + text(MP4Box::serialized(*box("mdat", media)));
}

void writeMovieSeeds(const fs::path& folder)
{
    writeAll(folder / "handmade.mp4", handBuiltMovie(false));
    writeAll(folder / "handmade.mov", handBuiltMovie(true));
    writeAll(folder / "many-boxes.mp4", manyBoxMovie(64));
    writeAll(folder / "many-top-boxes.mp4", manyTopLevelBoxes(64));
    const std::vector<std::string> picture{"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                           "testsrc=size=16x16:rate=25", "-f", "lavfi", "-i",
                                           "sine=f=440:r=48000:d=1", "-t", "0.2", "-c:v", "mpeg4"};
    // The shared arguments are copied for each call, then followed by the options of this one file
    // and its name, since ffmpeg applies options to the output named after them. A failure only
    // costs that seed; the rest are still made.
    auto ffmpeg = [&](std::vector<std::string> extra, const std::string& name) {
        std::vector<std::string> args = picture;
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back((folder / name).string());
        if (run(args).exitCode != 0)
            std::fprintf(stderr, "fuzz_seeds: ffmpeg could not make %s; left out\n", name.c_str());
    };
    if (haveTool("ffmpeg")) {
        ffmpeg({"-c:a", "pcm_s16le", "-timecode", "01:00:00:00"}, "timecode.mov");
        ffmpeg({"-c:a", "aac", "-movflags", "+faststart"}, "faststart.mp4");
        // The semicolon asks for drop-frame counting. Starting two frames before the hour, the 0.2
        // second clip crosses 01:00:00;00.
        ffmpeg({"-c:a", "aac", "-timecode", "00:59:59;28", "-r", "30000/1001"}, "dropframe.mp4");
    }
}

void writeMxfSeeds(const fs::path& folder)
{
    using namespace kn::test::mxf;
    // Header metadata as cameras write it: a source package with a picture,
    // two sound tracks and a timecode track, a Multiple Descriptor.
    std::string out = partition(2);
    // The sets refer to each other by uid: tracks name their sequence, the packages list the
    // tracks, and the source package names the descriptor. Changing a uid here means changing it
    // in each set that refers to it.
    out += timecodeComponent(uid(1), 90000, uint16_t{25}, false);
    out += sequence(uid(2), {uid(1)});
    // The picture track and both sound tracks share this sequence without components; only the
    // timecode track's sequence has one.
    out += sequence(uid(3), {});
    out += timelineTrack(uid(10), 1, pictureNumber(), rational(25, 1), uid(3));
    out += timelineTrack(uid(11), 2, soundNumber(0), rational(25, 1), uid(3));
    out += timelineTrack(uid(12), 3, soundNumber(1), rational(25, 1), uid(3));
    out += timelineTrack(uid(13), 4, 0, rational(25, 1), uid(2));
    out += pictureDescriptor(uid(20), rational(25, 1));
    Sound sound;
    sound.channels = be(1, 4);
    sound.bits = be(24, 4);
    // One channel of 24 bits takes 3 bytes per sample frame, so this has to change together with
    // channels or bits.
    sound.blockAlign = be(3, 2);
    sound.linkedTrackId = be(2, 4);
    out += soundDescriptor(uid(21), sound);
    // The same description serves the second sound track; only the link moves from track ID 2 to
    // 3. These are the IDs given to timelineTrack above, not the uids.
    sound.linkedTrackId = be(3, 4);
    out += soundDescriptor(uid(22), sound);
    out += multipleDescriptor(uid(23), {uid(20), uid(21), uid(22)});
    out += sourcePackage(uid(30), {uid(10), uid(11), uid(12), uid(13)}, uid(23));
    out += materialPackage(uid(31), {uid(10), uid(11), uid(12), uid(13)});
    out += partition(3);
    // Each unit interleaves a picture with 8 samples of each sound track. The start values run on
    // from unit to unit (0, 8, 16 and 1000, 1008, 1016), so the two tracks carry different data.
    for (int unit = 0; unit < 3; ++unit) {
        out += pictureElement(16);
        out += soundElement(soundNumber(0), pcm24(unit * 8, 8));
        out += soundElement(soundNumber(1), pcm24(1000 + unit * 8, 8));
    }
    out += partition(4);
    writeAll(folder / "handmade.mxf", out);
    writeAll(folder / "amplifying.mxf", amplifyingMxf(16 << 10));
    if (haveTool("ffmpeg")) {
        // At 50 pictures per second, 0.02 seconds is a single picture, which keeps this seed
        // small.
        const std::vector<std::string> args{
            "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=16x16:rate=50", "-f", "lavfi", "-i",
            "sine=f=440:r=48000:d=1", "-t", "0.02", "-c:v", "mpeg2video", "-c:a", "pcm_s24le", "-timecode",
            "10:00:00:00", "-f", "mxf", (folder / "ffmpeg.mxf").string()};
        if (run(args).exitCode != 0)
            std::fprintf(stderr, "fuzz_seeds: ffmpeg could not make an MXF file; left out\n");
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
        return 2;
    }
    const fs::path root = argv[1];
    // The folders have to exist before the writers run, as those only create files. The stamp
    // target takes movies too, so it gets the same seeds as mp4.
    for (const char* target : {"wav", "mp4", "mxf", "stamp"})
        fs::create_directories(root / target);
    writeWavSeeds(root / "wav");
    writeMovieSeeds(root / "mp4");
    writeMovieSeeds(root / "stamp");
    writeMxfSeeds(root / "mxf");
    return 0;
}
