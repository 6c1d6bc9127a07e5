/*
 * Turns a recording's description into a list of chunks and streams that list out as a RIFF, RF64
 * or BW64 file. WavLayout::from() encodes the metadata into chunk bodies at once but leaves the
 * samples as a callback, so they are generated only while writing. Both bytes() and write() go
 * through produce(), which takes real sizes from the chunks as they stand then, so edits made
 * before writing are reflected. Sizes set by hand replace only the numbers written, not the bytes
 * that follow.
 */
#include "support/WavWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace kn::test {

namespace {

// Lowest byte first: 0x1234 in 2 bytes becomes 34 12. Bits above the given width are dropped
// silently.
void putLE(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Text that fills the width gets no terminating zero. Chunk ids pass through here too, so an id
// shorter than four characters still takes four bytes.
std::string field(const std::string& text, size_t width)
{
    std::string f = text.substr(0, std::min(text.size(), width));
    f.resize(width, '\0');
    return f;
}

// Quotes stay as they are, which is enough for text between tags but not for attribute values.
std::string escapeXml(const std::string& s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

// An unset value writes nothing, while a set but empty one still writes an empty element.
void element(std::string& xml, const char* tag, const std::optional<std::string>& value)
{
    if (value)
        xml += std::string("<") + tag + ">" + escapeXml(*value) + "</" + tag + ">\n";
}

// Scrambles the bits so that neighbouring inputs give unrelated outputs. Each step can be undone
// (the multipliers are odd), so different inputs never collide.
uint64_t mix64(uint64_t x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

std::string formatBody(const WavDescription& d)
{
    // Bytes per frame: 2 channels of 24 bits give 6, and at 48000 frames a second a byte rate of
    // 288000.
    const int blockAlign = d.channels * d.bitsPerSample / 8;
    const uint16_t tag = d.isFloat ? 3 : 1;
    std::string b;
    // 0xFFFE says that the real format tag stands in the sub-format below.
    putLE(b, d.extensible ? 0xFFFE : tag, 2);
    putLE(b, static_cast<uint64_t>(d.channels), 2);
    putLE(b, static_cast<uint64_t>(d.sampleRate), 4);
    putLE(b, static_cast<uint64_t>(d.sampleRate * blockAlign), 4);
    putLE(b, static_cast<uint64_t>(blockAlign), 2);
    putLE(b, static_cast<uint64_t>(d.bitsPerSample), 2);
    if (d.extensible) {
        // The 22 bytes that follow: valid bits 2, mask 4, GUID 16. With the 16 common bytes and
        // this field itself the body is 40 bytes.
        putLE(b, 22, 2);                                         // cbSize
        putLE(b, static_cast<uint64_t>(d.bitsPerSample), 2);    // valid bits
        // One bit per channel from the lowest up, so 2 channels give 3. From 32 channels on the
        // shift would be undefined, hence 0, which assigns no speakers.
        putLE(b, d.channels >= 32 ? 0 : (1u << d.channels) - 1, 4); // channel mask
        // Sub-format GUID: the format tag, then the fixed KSDATAFORMAT tail.
        static const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        putLE(b, tag, 2);
        b.append(reinterpret_cast<const char*>(tail), sizeof tail);
    }
    return b;
}

} // namespace

SampleGenerator sineWave(double frequency, double amplitude, int64_t sampleRate)
{
    // The phase comes from the absolute frame number, so blocks encoded separately join without a
    // jump.
    return [=](int64_t frame, int) {
        return amplitude * std::sin(2 * M_PI * frequency * static_cast<double>(frame) / static_cast<double>(sampleRate));
    };
}

SampleGenerator whiteNoise(double amplitude, uint32_t seed)
{
    // A pure function of frame, channel and seed with no running state, so frames can be encoded
    // in any order or again with the same result.
    return [=](int64_t frame, int channel) {
        uint64_t h = mix64(static_cast<uint64_t>(frame) * 0x9E3779B97F4A7C15ULL ^
                           (static_cast<uint64_t>(channel) << 48) ^ (static_cast<uint64_t>(seed) << 32));
        // The top 53 bits fit a double exactly; divided by 2^52 they span 0 to just under 2, and
        // so -1 to just under 1 before scaling.
        return amplitude * (static_cast<double>(h >> 11) / 4503599627370496.0 - 1.0);
    };
}

std::string BextInfo::body() const
{
    std::string b;
    b += field(description, 256);
    b += field(originator, 32);
    b += field(originatorReference, 32);
    b += field(originationDate, 10);
    b += field(originationTime, 8);
    // A count of 5000000000 is written as low 705032704, then high 1.
    putLE(b, timeReference & 0xFFFFFFFFu, 4);
    putLE(b, timeReference >> 32, 4);
    putLE(b, version, 2);
    b.append(64, '\0');  // UMID
    b.append(10, '\0');  // loudness values
    b.append(180, '\0'); // reserved
    b += codingHistory;
    // Comes last so that the cut or extension counts from the start of the whole body, coding
    // history included.
    if (bodySize)
        b.resize(*bodySize, '\0');
    return b;
}

std::string IxmlInfo::xml() const
{
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BWFXML>\n<IXML_VERSION>1.61</IXML_VERSION>\n";
    element(x, "PROJECT", project);
    element(x, "SCENE", scene);
    element(x, "TAKE", take);
    element(x, "TAPE", tape);
    // The group's tags appear only when a member is set, so an unused group leaves no empty
    // element behind.
    if (timecodeRate || timecodeFlag || timestampSamplesSinceMidnight || timestampSampleRate) {
        x += "<SPEED>\n";
        element(x, "TIMECODE_RATE", timecodeRate);
        element(x, "TIMECODE_FLAG", timecodeFlag);
        if (timestampSamplesSinceMidnight) {
            // The 64-bit count is split into two decimal numbers of 32 bits each, high half first.
            element(x, "TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI", std::to_string(*timestampSamplesSinceMidnight >> 32));
            element(x, "TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO",
                    std::to_string(*timestampSamplesSinceMidnight & 0xFFFFFFFFu));
        }
        if (timestampSampleRate)
            element(x, "TIMESTAMP_SAMPLE_RATE", std::to_string(*timestampSampleRate));
        x += "</SPEED>\n";
    }
    if (!trackNames.empty()) {
        x += "<TRACK_LIST>\n<TRACK_COUNT>" + std::to_string(trackNames.size()) + "</TRACK_COUNT>\n";
        for (size_t i = 0; i < trackNames.size(); ++i) {
            x += "<TRACK>\n";
            // Indexes count from 1, so the first name belongs to channel 1.
            element(x, "CHANNEL_INDEX", std::to_string(i + 1));
            element(x, "INTERLEAVE_INDEX", std::to_string(i + 1));
            element(x, "NAME", trackNames[i]);
            x += "</TRACK>\n";
        }
        x += "</TRACK_LIST>\n";
    }
    if (familyUid || familyName || totalFiles || fileSetIndex) {
        x += "<FILE_SET>\n";
        if (totalFiles)
            element(x, "TOTAL_FILES", std::to_string(*totalFiles));
        element(x, "FAMILY_UID", familyUid);
        element(x, "FAMILY_NAME", familyName);
        element(x, "FILE_SET_INDEX", fileSetIndex);
        x += "</FILE_SET>\n";
    }
    // Goes in unescaped, so the caller must supply well-formed XML.
    x += extraXml;
    x += "</BWFXML>\n";
    return x;
}

// Works for any range of frames by itself, which lets the data chunk be produced block by block.
std::string encodeSamples(const WavDescription& d, int64_t first, int64_t frames)
{
    const int bytes = d.bitsPerSample / 8;
    std::string out;
    out.reserve(static_cast<size_t>(frames * d.channels * bytes));
    for (int64_t f = first; f < first + frames; ++f) {
        for (int c = 0; c < d.channels; ++c) {
            double v = d.sample ? d.sample(f, c) : 0.0;
            if (d.isFloat && d.bitsPerSample == 32) {
                float x = static_cast<float>(v);
                uint32_t u;
                // Copies the bit pattern, since a cast to an integer would convert the value
                // instead.
                std::memcpy(&u, &x, 4);
                putLE(out, u, 4);
            } else if (d.isFloat && d.bitsPerSample == 64) {
                uint64_t u;
                std::memcpy(&u, &v, 8);
                putLE(out, u, 8);
            } else if (d.bitsPerSample == 8) {
                // 8-bit WAV samples are unsigned with silence at 128: -1.0 gives 0, 0.0 gives 128
                // and 1.0 is clipped to 255.
                long q = std::lround(v * 128.0);
                out.push_back(static_cast<char>(std::clamp(q, -128L, 127L) + 128));
            } else {
                // For 24 bits full scale is 8388608. The positive side ends one step lower, so 1.0
                // is clipped to 8388607 while -1.0 fits exactly.
                double full = std::ldexp(1.0, d.bitsPerSample - 1);
                double q = std::round(v * full);
                q = std::clamp(q, -full, full - 1);
                // Through int64_t first, so that a negative value keeps its two's complement
                // bytes: -1.0 in 16 bits is -32768, written 00 80.
                putLE(out, static_cast<uint64_t>(static_cast<int64_t>(q)), bytes);
            }
        }
    }
    return out;
}

WavChunk makeChunk(std::string id, std::string body)
{
    WavChunk c;
    c.id = std::move(id);
    c.body = std::move(body);
    return c;
}

WavLayout WavLayout::from(const WavDescription& d)
{
    if (d.channels < 1 || d.bitsPerSample < 8 || d.bitsPerSample % 8 != 0 || d.frames < 0)
        throw std::invalid_argument("WavLayout: unusable description");
    WavLayout layout;
    layout.container = d.container;
    // RF64 and BW64 need ds64 as the first chunk, because a reader must know the 64-bit sizes
    // before it reaches the data.
    if (d.container != WavContainer::RIFF)
        layout.add(makeChunk("ds64")); // filled in when written
    layout.add(makeChunk("fmt ", formatBody(d)));
    if (d.bext)
        layout.add(makeChunk("bext", d.bext->body()));
    if (d.ixml)
        layout.add(makeChunk("iXML", d.ixml->xml()));
    if (d.listSoftware) {
        std::string info = "INFO";
        // The size counts the terminating zero but not the pad byte: a 4-letter name has size 5
        // and takes 6 bytes.
        std::string value = *d.listSoftware + '\0';
        info += "ISFT";
        putLE(info, value.size(), 4);
        info += value;
        if (value.size() % 2)
            info.push_back('\0');
        layout.add(makeChunk("LIST", info));
    }

    WavChunk data = makeChunk("data");
    const uint64_t frameBytes = static_cast<uint64_t>(d.channels * d.bitsPerSample / 8);
    data.streamSize = static_cast<uint64_t>(d.frames) * frameBytes;
    // The callback owns its copy of the description, so the layout may outlive the caller's and be
    // written more than once.
    WavDescription copy = d;
    data.stream = [copy](const std::function<void(const char*, size_t)>& out) {
        // Counted in frames, not bytes; the last block is cut to what remains.
        const int64_t block = 65536;
        for (int64_t f = 0; f < copy.frames; f += block) {
            std::string chunk = encodeSamples(copy, f, std::min(block, copy.frames - f));
            out(chunk.data(), chunk.size());
        }
    };
    if (d.container != WavContainer::RIFF)
        data.declaredSize = 0xFFFFFFFFu;
    layout.add(std::move(data));
    return layout;
}

WavChunk* WavLayout::find(const std::string& id)
{
    for (auto& c : chunks)
        if (c.id == id)
            return &c;
    return nullptr;
}

// Removes every chunk with this id, unlike find() and move(), which take the first.
void WavLayout::remove(const std::string& id)
{
    std::erase_if(chunks, [&](const WavChunk& c) { return c.id == id; });
}

void WavLayout::move(const std::string& id, size_t index)
{
    auto it = std::find_if(chunks.begin(), chunks.end(), [&](const WavChunk& c) { return c.id == id; });
    if (it == chunks.end())
        throw std::invalid_argument("WavLayout: no chunk " + id);
    WavChunk chunk = std::move(*it);
    chunks.erase(it);
    // The index counts positions in the list without the moved chunk; one past the end puts it
    // last.
    insert(std::min(index, chunks.size()), std::move(chunk));
}

// The returned reference holds only until the list next grows or is reordered.
WavChunk& WavLayout::insert(size_t index, WavChunk chunk)
{
    return *chunks.insert(chunks.begin() + static_cast<std::ptrdiff_t>(std::min(index, chunks.size())),
                          std::move(chunk));
}

uint64_t WavLayout::fileSize() const
{
    // The form id, form size and "WAVE" take 12 bytes. Each chunk then adds an 8-byte head, its
    // body and any pad byte, so an odd body of 5 bytes takes 14.
    uint64_t size = 12;
    for (const auto& c : chunks) {
        // An empty ds64 counts as the 28 bytes that produce() fills in: three 64-bit values and a
        // 32-bit table length. The two conditions must stay alike, or the sizes in the header go
        // wrong.
        uint64_t body = (c.id == "ds64" && c.body.empty() && !c.stream) ? 28 : c.bodySize();
        size += 8 + body + ((body % 2 && c.padOdd) ? 1 : 0);
    }
    return size;
}

void WavLayout::produce(const std::function<void(const char*, size_t)>& rawOut) const
{
    uint64_t written = 0;
    const uint64_t limit = truncateAt.value_or(std::numeric_limits<uint64_t>::max());
    // All output passes through here, so a cut may fall anywhere, even inside a header. Header
    // sizes still describe the uncut file.
    auto out = [&](const char* p, size_t n) {
        if (written >= limit)
            return;
        size_t take = static_cast<size_t>(std::min<uint64_t>(n, limit - written));
        rawOut(p, take);
        written += take;
    };
    auto outString = [&](const std::string& s) { out(s.data(), s.size()); };

    const uint64_t total = fileSize();
    uint64_t dataSize = 0;
    for (const auto& c : chunks)
        if (c.id == "data") {
            dataSize = c.bodySize();
            break;
        }
    uint64_t frameCount = 0;
    // Frame size from the first fmt chunk, for the ds64 sample count.
    for (const auto& c : chunks)
        if (c.id == "fmt " && c.body.size() >= 16) {
            auto u16 = [&](size_t o) { return static_cast<uint64_t>(static_cast<uint8_t>(c.body[o])) |
                                              static_cast<uint64_t>(static_cast<uint8_t>(c.body[o + 1])) << 8; };
            // Channels sit at offset 2 and bits per sample at 14. With 2 channels of 24 bits,
            // 1440000 data bytes make 240000 frames; a frame size of zero gives 0 instead of a
            // division by zero.
            uint64_t frameBytes = u16(2) * u16(14) / 8;
            frameCount = frameBytes ? dataSize / frameBytes : 0;
            break;
        }

    std::string header;
    header += container == WavContainer::RIFF ? "RIFF" : container == WavContainer::RF64 ? "RF64" : "BW64";
    uint32_t form = formSize.value_or(container == WavContainer::RIFF
                                          ? static_cast<uint32_t>(std::min<uint64_t>(total - 8, 0xFFFFFFFFu))
                                          : 0xFFFFFFFFu);
    putLE(header, form, 4);
    header += "WAVE";
    outString(header);

    for (const auto& c : chunks) {
        // Filling a copy leaves the layout unchanged, so a later write computes ds64 afresh after
        // further edits.
        std::string body = c.body;
        if (c.id == "ds64" && c.body.empty() && !c.stream) {
            putLE(body, total - 8, 8);
            putLE(body, ds64DataSize.value_or(dataSize), 8);
            putLE(body, ds64FrameCount.value_or(frameCount), 8);
            putLE(body, 0, 4); // no table
        }
        const uint64_t bodySize = c.stream ? c.streamSize : body.size();
        std::string head = field(c.id, 4);
        putLE(head, c.declaredSize.value_or(static_cast<uint32_t>(std::min<uint64_t>(bodySize, 0xFFFFFFFFu))), 4);
        outString(head);
        if (c.stream)
            c.stream(out);
        else
            outString(body);
        // Padding follows the bytes really in the body, not the declared size, in step with
        // fileSize().
        if (bodySize % 2 && c.padOdd)
            out("", 1);
    }
}

// Holds the complete file in memory, samples included.
std::string WavLayout::bytes() const
{
    std::string all;
    produce([&](const char* p, size_t n) { all.append(p, n); });
    return all;
}

void WavLayout::write(const std::filesystem::path& path) const
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot create " + path.string());
    // A failed write is only noted, so the file is still closed before the exception is thrown.
    bool ok = true;
    produce([&](const char* p, size_t n) {
        if (ok && n && std::fwrite(p, 1, n, f) != n)
            ok = false;
    });
    // Closing flushes buffered bytes and can fail too, for instance on a full disk, so its result
    // counts as well.
    if (std::fclose(f) != 0 || !ok)
        throw std::runtime_error("cannot write " + path.string());
}

void writeWav(const std::filesystem::path& path, const WavDescription& description)
{
    WavLayout::from(description).write(path);
}

} // namespace kn::test
