/*
 * Makes movie files in two ways and reads facts back from them. Real clips come from an ffmpeg
 * command line built out of a ClipSpec, and ffprobe, mediainfo and ffmpeg report on finished
 * files. Crafted files are put together from the inside out: the payload functions return a box's
 * content without its size and type, box and container wrap it, track nests the usual levels, and
 * writeBoxes serializes the result. The payloads hold only what their arguments give plus fixed
 * values, so agreement between tables, offsets and durations is up to the caller.
 */
#include "support/MovieFixtures.h"

#include <fstream>

#include <gtest/gtest.h>

#include "core/io/FileHandle.h"
#include "core/text/Format.h"
#include "core/text/Json.h"
#include "support/Process.h"

namespace kn::test {

// The order of arguments matters, since ffmpeg applies options to the input or output that follows
// them. Input 0 is the test picture and input 1, if there is sound, the sine tone; the maps rely
// on these numbers. An existing file at the path is overwritten. An audio text other than "aac",
// "pcm" or "" still adds sound but leaves the codec to ffmpeg.
std::filesystem::path makeClip(const std::filesystem::path& path, const ClipSpec& spec)
{
    std::string seconds = text::fixed(spec.seconds, 3);
    std::vector<std::string> args{"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                  "testsrc=size=160x120:rate=" + spec.rate + ":duration=" + seconds};
    if (!spec.audio.empty()) {
        // Has to stand before the sine input, because it shifts the timestamps of the next input
        // only.
        if (spec.audioDelay > 0)
            args.insert(args.end(), {"-itsoffset", text::fixed(spec.audioDelay, 3)});
        args.insert(args.end(), {"-f", "lavfi", "-i", "sine=f=440:sample_rate=48000:duration=" + seconds});
    }
    args.insert(args.end(), {"-map", "0:v"});
    if (!spec.audio.empty())
        args.insert(args.end(), {"-map", "1:a"});
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    if (spec.audio == "aac")
        args.insert(args.end(), {"-c:a", "aac", "-b:a", "96k"});
    else if (spec.audio == "pcm")
        args.insert(args.end(), {"-c:a", "pcm_s16le"});
    if (!spec.timecode.empty())
        args.insert(args.end(), {"-timecode", spec.timecode});
    // Gathered into a single option value, for example "+faststart+frag_keyframe+empty_moov" when
    // both are asked for.
    std::string flags;
    if (spec.faststart)
        flags += "+faststart";
    if (spec.fragmented)
        flags += "+frag_keyframe+empty_moov";
    if (!flags.empty())
        args.insert(args.end(), {"-movflags", flags});
    if (!spec.editList)
        args.insert(args.end(), {"-use_editlist", "0"});
    // Placed right before the output path, so they count as output options and come after the ones
    // chosen above.
    args.insert(args.end(), spec.extra.begin(), spec.extra.end());
    args.push_back(path.string());
    runOrFail(args);
    return path;
}

std::string ffprobeTimecode(const std::filesystem::path& path)
{
    std::string out = run({"ffprobe", "-v", "error", "-show_entries", "stream_tags=timecode", "-of", "csv=p=0",
                           path.string()})
                          .out;
    // One line per stream; the timecode track's line holds the value.
    std::string found;
    size_t start = 0;
    // Takes the first line that is not empty; streams without the tag may leave blank ones. A last
    // line without a newline ends at the end of the text.
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos)
            end = out.size();
        std::string line = out.substr(start, end - start);
        if (!line.empty() && found.empty())
            found = line;
        start = end + 1;
    }
    return found;
}

std::string mediainfoTimecode(const std::filesystem::path& path)
{
    ProcessResult r = run({"mediainfo", "--Output=JSON", path.string()});
    // Parsing without exceptions: output that is no JSON, such as none at all, gives a discarded
    // value and thus "".
    Json j = Json::parse(r.out, nullptr, false);
    if (j.is_discarded())
        return "";
    for (const auto& trackJson : j["media"]["track"]) {
        if (trackJson.contains("TimeCode_FirstFrame"))
            return trackJson["TimeCode_FirstFrame"].get<std::string>();
    }
    return "";
}

// Stream copy hashes the packets as stored, without decoding. The question mark makes sound
// optional, so a silent clip does not fail. A timecode track is not mapped and has no part in the
// result.
std::string streamHashes(const std::filesystem::path& path)
{
    return runOrFail({"ffmpeg", "-v", "error", "-i", path.string(), "-map", "0:v", "-map", "0:a?", "-c", "copy",
                      "-f", "streamhash", "-"});
}

MP4Box::Ptr box(const std::string& type, Bytes payload) { return MP4Box::make(type, std::move(payload)); }

MP4Box::Ptr container(const std::string& type, std::vector<MP4Box::Ptr> children)
{
    return MP4Box::makeContainer(type, std::move(children));
}

Bytes bytesOf(std::initializer_list<uint32_t> words)
{
    Bytes out;
    for (uint32_t w : words)
        appendUInt32BE(out, w);
    return out;
}

// Packs version and flags into one word: version 1 with flags 3 gives 01 00 00 03. Flags above 24
// bits are cut off so they cannot spill into the version.
Bytes fullBox(uint8_t version, uint32_t flags, const Bytes& rest)
{
    Bytes out;
    out.reserve(4 + rest.size());
    appendUInt32BE(out, (static_cast<uint32_t>(version) << 24) | (flags & 0xFFFFFF));
    for (uint8_t b : rest)
        out.push_back(b);
    return out;
}

// The brand serves both as major brand and as the only compatible one; it should have four
// characters, since the fields have no separators.
Bytes ftypPayload(const std::string& brand)
{
    Bytes out;
    appendText(out, brand);
    appendUInt32BE(out, 0x200);
    appendText(out, brand);
    return out;
}

// Version 1 widens the two times and the duration to 64 bits, so the payload grows from 100 to 112
// bytes. Version 0 keeps only the low 32 bits of the duration.
Bytes mvhdPayload(uint32_t timescale, uint64_t duration, uint32_t nextTrackID, bool version1)
{
    Bytes out{static_cast<uint8_t>(version1 ? 1 : 0), 0, 0, 0};
    if (version1) {
        appendZeros(out, 16);
        appendUInt32BE(out, timescale);
        appendUInt64BE(out, duration);
    } else {
        appendZeros(out, 8);
        appendUInt32BE(out, timescale);
        appendUInt32BE(out, static_cast<uint32_t>(duration));
    }
    appendUInt32BE(out, 0x00010000); // rate
    appendUInt16BE(out, 0x0100);     // volume
    appendZeros(out, 10);
    // The identity matrix: 1.0 is 0x00010000 in 16.16 fixed point, but the last entry is 2.30,
    // where 1.0 is 0x40000000.
    for (uint32_t m : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u})
        appendUInt32BE(out, m);
    appendZeros(out, 24);
    appendUInt32BE(out, nextTrackID);
    return out;
}

// Flags 3 mark the track as enabled and used in the movie. Times and duration stay zero; version 1
// only makes them wider, 96 bytes in all instead of 84.
Bytes tkhdPayload(uint32_t trackID, uint32_t width, uint32_t height, bool version1)
{
    Bytes out{static_cast<uint8_t>(version1 ? 1 : 0), 0, 0, 3};
    appendZeros(out, version1 ? 16 : 8);
    appendUInt32BE(out, trackID);
    appendZeros(out, 4);
    appendZeros(out, version1 ? 8 : 4);
    appendZeros(out, 8 + 8);
    for (uint32_t m : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u})
        appendUInt32BE(out, m);
    // Sizes are 16.16 fixed point: 160 becomes 0x00A00000. A size above 65535 would lose its high
    // bits.
    appendUInt32BE(out, width << 16);
    appendUInt32BE(out, height << 16);
    return out;
}

Bytes mdhdPayload(uint32_t timescale, uint64_t duration, bool version1)
{
    Bytes out{static_cast<uint8_t>(version1 ? 1 : 0), 0, 0, 0};
    if (version1) {
        appendZeros(out, 16);
        appendUInt32BE(out, timescale);
        appendUInt64BE(out, duration);
    } else {
        appendZeros(out, 8);
        appendUInt32BE(out, timescale);
        appendUInt32BE(out, static_cast<uint32_t>(duration));
    }
    // The language "und", three letters of five bits each counted from a = 1: 21, 14 and 4 pack to
    // 0x55C4.
    appendUInt16BE(out, 0x55C4);
    appendUInt16BE(out, 0);
    return out;
}

// The handler is a four-character type and decides what kind of track a reader sees. The name at
// the end is closed by a zero byte.
Bytes hdlrPayload(const std::string& handler)
{
    Bytes out(4, 0);
    appendText(out, "mhlr");
    appendText(out, handler);
    appendZeros(out, 12);
    appendText(out, "Handler");
    out.push_back(0);
    return out;
}

// Each pair is a run of samples and the duration of each one: {25, 40} stands for 25 samples of 40
// units.
Bytes sttsPayload(const std::vector<std::pair<uint32_t, uint32_t>>& entries)
{
    Bytes out(4, 0);
    appendUInt32BE(out, static_cast<uint32_t>(entries.size()));
    for (auto [count, delta] : entries) {
        appendUInt32BE(out, count);
        appendUInt32BE(out, delta);
    }
    return out;
}

// Writes one edit per media time, each 1000 units long at normal rate. A time of -1, an empty
// edit, becomes all one bits in either width: 0xFFFFFFFF in version 0, eight 0xFF bytes in version
// 1.
Bytes elstPayload(const std::vector<int64_t>& mediaTimes, bool version1)
{
    Bytes out{static_cast<uint8_t>(version1 ? 1 : 0), 0, 0, 0};
    appendUInt32BE(out, static_cast<uint32_t>(mediaTimes.size()));
    for (int64_t t : mediaTimes) {
        if (version1) {
            appendUInt64BE(out, 1000);
            appendUInt64BE(out, static_cast<uint64_t>(t));
        } else {
            appendUInt32BE(out, 1000);
            appendUInt32BE(out, static_cast<uint32_t>(t));
        }
        appendUInt32BE(out, 0x00010000);
    }
    return out;
}

// A sample size other than 0 holds for all samples, so no table follows the count. With size 0 a
// reader would expect one, and none is written here.
Bytes stszPayload(uint32_t sampleSize, uint32_t count) { return bytesOf({0, sampleSize, count}); }

Bytes stcoPayload(const std::vector<uint32_t>& offsets)
{
    Bytes out = bytesOf({0, static_cast<uint32_t>(offsets.size())});
    for (uint32_t o : offsets)
        appendUInt32BE(out, o);
    return out;
}

// Like stcoPayload with 64-bit entries, for offsets that do not fit in 32 bits. Offsets count from
// the start of the file.
Bytes co64Payload(const std::vector<uint64_t>& offsets)
{
    Bytes out = bytesOf({0, static_cast<uint32_t>(offsets.size())});
    for (uint64_t o : offsets)
        appendUInt64BE(out, o);
    return out;
}

Bytes tmcdStsdPayload(uint32_t flags, uint32_t timescale, uint32_t frameDuration, uint8_t nominal,
                      const std::string& format)
{
    // One entry of 36 bytes, its own size word included: 4 + 4 + 6 + 2 + 4 + 4 + 4 + 4 + 1 + 3.
    // The sum holds only for a format of four characters.
    Bytes out = bytesOf({0, 1, 36});
    appendText(out, format);
    appendZeros(out, 6);
    appendUInt16BE(out, 1);
    appendUInt32BE(out, 0);
    appendUInt32BE(out, flags);
    appendUInt32BE(out, timescale);
    appendUInt32BE(out, frameDuration);
    out.push_back(nominal);
    appendZeros(out, 3);
    return out;
}

// The extra boxes go between tkhd and mdia, which is where an edit list belongs. The media
// duration equals the timescale, so it is one second whatever the sample tables say.
MP4Box::Ptr track(const std::string& handler, uint32_t trackID, uint32_t timescale,
                  std::vector<MP4Box::Ptr> stblChildren, std::vector<MP4Box::Ptr> extra)
{
    std::vector<MP4Box::Ptr> children{box("tkhd", tkhdPayload(trackID, 160, 120))};
    children.insert(children.end(), extra.begin(), extra.end());
    children.push_back(container(
        "mdia", {box("mdhd", mdhdPayload(timescale, timescale)), box("hdlr", hdlrPayload(handler)),
                 container("minf", {container("stbl", std::move(stblChildren))})}));
    return container("trak", std::move(children));
}

// The order of the list is the order in the file. Chunk offsets are not adjusted, so the caller
// must work them out from the sizes of the boxes in front.
void writeBoxes(const std::filesystem::path& path, const std::vector<MP4Box::Ptr>& boxes)
{
    std::string all;
    for (const auto& b : boxes) {
        Bytes bytes = MP4Box::serialized(*b);
        all.append(bytes.begin(), bytes.end());
    }
    writeAll(path, all);
}

Bytes readRange(const std::filesystem::path& path, int64_t offset, size_t count)
{
    return FileHandle(path, FileHandle::Mode::read).read(offset, count);
}

} // namespace kn::test
