/*
 * Maps a recording, walks its chunks once during construction, and afterwards decodes samples
 * straight from the mapping. The walk notes the format, the time fields and where the sound lies;
 * the frame counts follow from these, and the iXML text and bext description are searched last for
 * timecode details. samples, mixInto and decodeSamples share one decoding loop, and level is built
 * on samples. Parsing and each decoding end with requireIntact, which asks the mapping whether the
 * file failed during the read, so results count only once that check has passed.
 */
#include "core/audio/WAVFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

#include "core/StampError.h"
#include "core/io/ByteReader.h"
#include "core/text/Utf8.h"

namespace kn {

namespace {

// In a data chunk this size means that the real one is in ds64, or, without a ds64 chunk, that it
// was never filled in.
constexpr uint32_t kSizeUnknown = 0xFFFFFFFF;
constexpr int64_t kBextTimeFieldsEnd = 346; // body size that holds date, time and time reference
// Positions are sums of a time reference and frame counts, and are also worked
// in doubles, which hold every count up to 2^53 exactly (271 years at 1 MHz).
// A larger time reference is damage: no recorder counts that far from midnight.
constexpr uint64_t kMaxTimeReference = uint64_t{1} << 53;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a run of 1..maxDigits digits at s[i]; advances i.
std::optional<int> digitRun(std::string_view s, size_t& i, size_t maxDigits)
{
    size_t start = i;
    int value = 0;
    while (i < s.size() && isDigit(s[i]) && i - start < maxDigits)
        value = value * 10 + (s[i++] - '0');
    // A run longer than maxDigits is refused, not split: "12345" with a limit of 4 stops at the 5
    // and gives none.
    if (i == start || (i < s.size() && isDigit(s[i])))
        return std::nullopt;
    return value;
}

bool expect(std::string_view s, size_t& i, char c)
{
    if (i >= s.size() || s[i] != c)
        return false;
    ++i;
    return true;
}

// "yyyy-MM-dd HH:mm:ss" as a local date and time; none when it is not one.
std::optional<WAVFile::Clock::time_point> parseLocalDateTime(std::string_view s)
{
    // Fields may be shorter than the pattern, so "2024-5-1 9:05:00" is read too, while text after
    // the seconds is refused. A blank date and time arrive as a single space and fail at the year.
    size_t i = 0;
    auto year = digitRun(s, i, 4);
    if (!year || !expect(s, i, '-'))
        return std::nullopt;
    auto month = digitRun(s, i, 2);
    if (!month || !expect(s, i, '-'))
        return std::nullopt;
    auto day = digitRun(s, i, 2);
    if (!day || !expect(s, i, ' '))
        return std::nullopt;
    auto hour = digitRun(s, i, 2);
    if (!hour || !expect(s, i, ':'))
        return std::nullopt;
    auto minute = digitRun(s, i, 2);
    if (!minute || !expect(s, i, ':'))
        return std::nullopt;
    auto second = digitRun(s, i, 2);
    if (!second || i != s.size())
        return std::nullopt;

    // The month must be proved to be 1 to 12 here, before it indexes the table of month lengths.
    if (*year < 1 || *month < 1 || *month > 12 || *day < 1 || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    static const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2000 is a leap year, 1900 is not.
    bool leap = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
    int daysInMonth = monthDays[*month - 1] + ((*month == 2 && leap) ? 1 : 0);
    if (*day > daysInMonth)
        return std::nullopt;

    std::tm tm{};
    tm.tm_year = *year - 1900;
    tm.tm_mon = *month - 1;
    tm.tm_mday = *day;
    tm.tm_hour = *hour;
    tm.tm_min = *minute;
    tm.tm_sec = *second;
    tm.tm_isdst = -1; // let the time zone say whether summer time applies
    std::time_t t = std::mktime(&tm);
    // mktime gives -1 for failure but also for the last second before 1970 UTC, so -1 is accepted
    // when the date is 31 December 1969.
    if (t == static_cast<std::time_t>(-1) && !(tm.tm_year == 69 && tm.tm_mon == 11 && tm.tm_mday == 31))
        return std::nullopt;
    // The clock counts nanoseconds in 64 bits, from 1678 to 2262; a date
    // outside is damage, and converting it would overflow.
    using Seconds = std::chrono::seconds;
    // The cast to seconds drops the fraction; one second of margin at either end keeps the
    // conversion back inside the clock's range.
    constexpr auto earliest = std::chrono::duration_cast<Seconds>(WAVFile::Clock::duration::min()).count() + 1;
    constexpr auto latest = std::chrono::duration_cast<Seconds>(WAVFile::Clock::duration::max()).count() - 1;
    if (t < earliest || t > latest)
        return std::nullopt;
    return WAVFile::Clock::from_time_t(t);
}

// The three bytes go into the upper part of the word so that the shift back down copies the sign:
// FF FF FF becomes FFFFFF00 and then -1, and 00 00 80 becomes -8388608.
inline int32_t int24At(const uint8_t* p)
{
    // Sign-extend via the top byte of a 32-bit word.
    uint32_t u = static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                 static_cast<uint32_t>(p[2]) << 24;
    return static_cast<int32_t>(u) >> 8;
}

// The bytes are joined as unsigned and only then read as signed, so 00 80 gives -32768.
inline int16_t int16At(const uint8_t* p)
{
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
}

inline int32_t int32At(const uint8_t* p)
{
    uint32_t u;
    // Copied rather than read through a cast pointer, because a sample can start at an address
    // that is not a multiple of four.
    std::memcpy(&u, p, 4);
    return static_cast<int32_t>(u); // little-endian host
}

inline float float32At(const uint8_t* p)
{
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// One channel's samples, decoded and handed to `sink(index, value)`.
template <typename Sink>
void decodeEach(const uint8_t* p, uint64_t stride, uint64_t count, int64_t bits, bool isFloat, Sink sink)
{
    // Each scale is one over the integer format's largest magnitude: a 24-bit -8388608 becomes
    // exactly -1 and 8388607 lands just below 1. Floats pass unscaled and may exceed 1. The last
    // branch takes every other width as 16-bit, which holds because parse admits only 16, 24 and
    // 32.
    if (bits == 24) {
        constexpr float scale = 1.0f / 8388608.0f;
        for (uint64_t i = 0; i < count; ++i, p += stride)
            sink(i, static_cast<float>(int24At(p)) * scale);
    } else if (bits == 32 && isFloat) {
        for (uint64_t i = 0; i < count; ++i, p += stride)
            sink(i, float32At(p));
    } else if (bits == 32) {
        constexpr float scale = 1.0f / 2147483648.0f;
        for (uint64_t i = 0; i < count; ++i, p += stride)
            sink(i, static_cast<float>(int32At(p)) * scale);
    } else {
        constexpr float scale = 1.0f / 32768.0f;
        for (uint64_t i = 0; i < count; ++i, p += stride)
            sink(i, static_cast<float>(int16At(p)) * scale);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Byte readers

uint16_t readUInt16LE(std::span<const uint8_t> bytes, int64_t offset)
{
    return offset < 0 ? 0 : ByteReader(bytes).u16le(static_cast<uint64_t>(offset));
}

uint32_t readUInt32LE(std::span<const uint8_t> bytes, int64_t offset)
{
    return offset < 0 ? 0 : ByteReader(bytes).u32le(static_cast<uint64_t>(offset));
}

uint64_t readUInt64LE(std::span<const uint8_t> bytes, int64_t offset)
{
    return offset < 0 ? 0 : ByteReader(bytes).u64le(static_cast<uint64_t>(offset));
}

std::string fourCC(std::span<const uint8_t> bytes, int64_t offset)
{
    ByteReader reader(bytes);
    if (offset < 0 || !reader.has(static_cast<uint64_t>(offset), 4))
        return {};
    return text::repairUtf8(reader.text(static_cast<uint64_t>(offset), 4));
}

std::string fixedText(std::span<const uint8_t> bytes, int64_t offset, int64_t length)
{
    ByteReader reader(bytes);
    if (offset < 0 || length < 0 || !reader.has(static_cast<uint64_t>(offset), static_cast<uint64_t>(length)))
        return {};
    std::string raw = reader.text(static_cast<uint64_t>(offset), static_cast<uint64_t>(length));
    // Zero bytes turn into blanks before the trim, so zero padding at the end goes with it; one
    // inside the text stays as a blank.
    std::replace(raw.begin(), raw.end(), '\0', ' ');
    return std::string(text::trimUnicode(text::repairUtf8(raw), text::trimWhitespace));
}

// ---------------------------------------------------------------------------
// WAVFile

WAVFile::WAVFile(const std::filesystem::path& url) : url_(url), file_(url)
{
    parse();
}

std::shared_ptr<const WAVFile> WAVFile::open(const std::filesystem::path& url)
{
    return std::make_shared<const WAVFile>(url);
}

void WAVFile::parse()
{
    const std::span<const uint8_t> bytes = file_.bytes();
    const ByteReader reader(bytes);
    const uint64_t size = bytes.size();

    // Twelve bytes hold the outer id, its size and the WAVE mark. The check also keeps `size - 8`
    // in the walk below from wrapping round.
    if (size < 12)
        throw StampError(name() + " is not a WAV file");
    // The outer size field is not consulted; the walk is bounded by the real length of the file.
    std::string magic = fourCC(bytes, 0);
    if ((magic != "RIFF" && magic != "RF64" && magic != "BW64") || fourCC(bytes, 8) != "WAVE")
        throw StampError(name() + " is not a WAV file");

    std::optional<uint64_t> ds64DataSize;
    bool haveFormat = false;
    bool haveData = false;
    uint64_t usableDataBytes = 0;
    uint64_t declaredDataBytes = 0;
    std::string bextDescription;
    // A view into the mapping: a copy would double what a large chunk costs.
    std::optional<std::string_view> ixml;

    uint64_t pos = 12;
    while (pos <= size - 8) {
        const std::string id = fourCC(bytes, static_cast<int64_t>(pos));
        const uint32_t sizeField = reader.u32le(pos + 4);
        const uint64_t body = pos + 8;
        uint64_t chunkSize = sizeField;

        if (id == "ds64") {
            // The first eight bytes of ds64 are the size of the whole file, the next eight that of
            // the data chunk. The value helps only a data chunk that comes after it.
            ds64DataSize = reader.u64le(body + 8);
        } else if (id == "fmt ") {
            haveFormat = true;
            uint16_t tag = reader.u16le(body);
            channels_ = reader.u16le(body + 2);
            sampleRate_ = reader.u32le(body + 4);
            bitsPerSample_ = reader.u16le(body + 14);
            // An extensible format (0xFFFE) keeps the real tag in the first two bytes of its
            // sub-format, at offset 24; a chunk of 40 bytes holds that sub-format whole. Tag 3 is
            // IEEE float.
            if (tag == 0xFFFE && sizeField >= 40)
                tag = reader.u16le(body + 24);
            isFloat_ = tag == 3;
        } else if (id == "bext") {
            int64_t descriptionLength = std::min<int64_t>(sizeField, 256);
            bextDescription = std::string(text::trimUnicode(
                fixedText(bytes, static_cast<int64_t>(body), descriptionLength),
                text::trimWhitespace | text::trimNewlines | text::trimControls));
            // The date is at 320 (10 bytes), the time at 330 (8) and the reference at 338 as a low
            // and then a high 32-bit word, which ends at 346. A high word of 1 and a low word of 0
            // make 4294967296 samples.
            if (sizeField >= kBextTimeFieldsEnd) {
                uint64_t low = reader.u32le(body + 338);
                uint64_t high = reader.u32le(body + 342);
                uint64_t reference = high << 32 | low;
                if (reference <= kMaxTimeReference)
                    timeReference_ = static_cast<int64_t>(reference);
                else
                    timeReference_.reset();
                std::string date = fixedText(bytes, static_cast<int64_t>(body + 320), 10);
                std::string time = fixedText(bytes, static_cast<int64_t>(body + 330), 8);
                // Other separators are brought to the one form the parser takes: "2024:05:01" and
                // "10-20-30" become "2024-05-01 10:20:30".
                std::replace(date.begin(), date.end(), ':', '-');
                std::replace(date.begin(), date.end(), '/', '-');
                std::replace(time.begin(), time.end(), '-', ':');
                originationDate_ = parseLocalDateTime(date + " " + time);
            } else {
                // Without this, a short bext chunk after a full one would leave the earlier
                // chunk's times beside its own description.
                timeReference_.reset();
                originationDate_.reset();
            }
        } else if (id == "iXML") {
            const std::span<const uint8_t> chunk = reader.slice(body, sizeField);
            const std::string_view body8(reinterpret_cast<const char*>(chunk.data()), chunk.size());
            if (text::isValidUtf8(body8))
                ixml = body8;
            else
                ixml.reset();
        } else if (id == "data") {
            uint64_t dataSize = sizeField;
            if (sizeField == kSizeUnknown && ds64DataSize)
                dataSize = *ds64DataSize;
            haveData = true;
            dataOffset_ = static_cast<int64_t>(body);
            // `body` is at most `size`, as the loop asks for a whole 8-byte header, so the
            // subtraction cannot wrap. The usable bytes are what the file really has, the declared
            // ones what its header promises.
            usableDataBytes = std::min(dataSize, size - body);
            // A size the recorder never wrote promises nothing.
            const bool sizeUnknown = sizeField == kSizeUnknown && !ds64DataSize;
            declaredDataBytes = sizeUnknown ? usableDataBytes : dataSize;
            // The walk must step over the true size, not over the FFFFFFFF that stands in the
            // 32-bit field of a large file.
            chunkSize = dataSize;
            // A recording cut off while still open: its sound runs to the end of the file.
            if (sizeUnknown && usableDataBytes >= 1)
                break;
        }

        // The next header would start past the end: the walk is over (this also
        // keeps a huge 64-bit size from overflowing the position).
        if (chunkSize > size - body)
            break;
        // Chunks start at even distances, so an odd one is followed by a pad byte its size leaves
        // out: a 5-byte body at 20 puts the next header at 26.
        pos = body + chunkSize + (chunkSize & 1);
        if (pos > size)
            break;
    }

    // Later divisions rely on these two checks: with at least one channel and 16 bits a frame is
    // never zero bytes, and duration divides by the rate.
    if (!haveFormat || !haveData || channels_ < 1 || sampleRate_ < 1)
        throw StampError(name() + ": missing audio format or data");
    if (bitsPerSample_ != 16 && bitsPerSample_ != 24 && bitsPerSample_ != 32)
        throw StampError(name() + ": " + std::to_string(bitsPerSample_) + "-bit audio is not supported");

    // A last partial frame is dropped: 100 bytes of 24-bit stereo, at 6 bytes a frame, are 16
    // frames.
    frameCount_ = static_cast<int64_t>(usableDataBytes / static_cast<uint64_t>(frameSize()));
    declaredFrameCount_ = static_cast<int64_t>(
        std::min<uint64_t>(declaredDataBytes / static_cast<uint64_t>(frameSize()), std::numeric_limits<int64_t>::max()));
    readTimecodeFields(ixml, bextDescription);
    // Comes last because every field above was read from the mapping and cannot be relied on if
    // the file failed meanwhile.
    requireIntact();
}

void WAVFile::requireIntact() const
{
    if (file_.hasShrunk())
        throw StampError(name() + " was shortened while it was being read");
    if (file_.hasLostPages())
        throw StampError(name() + " became unreadable while it was being read");
}

void WAVFile::readTimecodeFields(std::optional<std::string_view> ixml, const std::string& bextDescription)
{
    if (ixml) {
        if (auto rate = firstXmlTagValue("TIMECODE_RATE", *ixml)) {
            auto parsed = FrameRate::parse(*rate);
            if (parsed && parsed->isUsable())
                tcRate_ = parsed;
        }
        // Setting bit 0x20 lowers an ASCII letter, so "DF" matches in either case. Any other text,
        // "NDF" included, stores false; only a missing tag leaves the flag unset.
        if (auto flag = firstXmlTagValue("TIMECODE_FLAG", *ixml))
            tcDropFrame_ = flag->size() == 2 && ((*flag)[0] | 0x20) == 'd' && ((*flag)[1] | 0x20) == 'f';
        if (auto take = firstXmlTagValue("TAKE", *ixml))
            takeName_ = ixmlName(*take);
        if (auto family = firstXmlTagValue("FAMILY_UID", *ixml))
            familyUID_ = ixmlName(*family);
        trackNames_ = ixmlTrackNames(*ixml, channels_);
    }
    // A usable iXML rate wins; one that does not parse or is not usable falls through to the
    // description.
    if (tcRate_)
        return;

    // Recorders without iXML put the rate in the bext description: "sSPEED=029.970-DF".
    size_t at = bextDescription.find("sSPEED=");
    if (at == std::string::npos)
        return;
    // Seven characters are skipped, the length of "sSPEED=". For the text above, the window is
    // "029.970-DF" and the digits and dots before the dash, "029.970", go to the rate parser.
    std::string_view window = text::leadingCharacters(std::string_view(bextDescription).substr(at + 7), 12);
    size_t run = 0;
    while (run < window.size() && (isDigit(window[run]) || window[run] == '.'))
        ++run;
    auto rate = FrameRate::parse(window.substr(0, run));
    if (rate && rate->isUsable())
        tcRate_ = rate;
    // A flag given in iXML stands even when the rate came from here. "-NDF" does not contain
    // "-DF", so it reads as false.
    if (!ixml || !firstXmlTagValue("TIMECODE_FLAG", *ixml))
        tcDropFrame_ = window.find("-DF") != std::string_view::npos;
}

double WAVFile::duration() const
{
    return static_cast<double>(frameCount_) / static_cast<double>(sampleRate_);
}

void WAVFile::decodeSamples(uint64_t position, uint64_t stride, uint64_t count, float* out) const
{
    // Decode only the samples that lie wholly inside the file; the rest of out is left alone.
    const uint64_t size = file_.size();
    const uint64_t width = static_cast<uint64_t>(bitsPerSample_ / 8);
    // The position is compared first so that `size - position` cannot wrap.
    if (count == 0 || position > size || width > size - position)
        return;
    // Counts the samples that fit whole: in a 100-byte file, from 90 with 2-byte samples 4 apart,
    // (100 - 90 - 2) / 4 + 1 = 3, at 90, 94 and 98. A stride of 0 rereads one sample and needs no
    // limit.
    if (stride > 0)
        count = std::min(count, (size - position - width) / stride + 1);
    decodeEach(file_.bytes().data() + position, stride, count, bitsPerSample_, isFloat_,
               [out](uint64_t i, float v) { out[i] = v; });
    requireIntact();
}

std::vector<float> WAVFile::samples(int64_t channel, int64_t start, int64_t count) const
{
    if (channel < 0 || channel >= channels_)
        return {};
    // Only the start moves, the count is not shortened: 100 samples from -10 are frames 0 to 99.
    start = std::max<int64_t>(start, 0);
    if (start >= frameCount_ || count <= 0)
        return {};
    count = std::min(count, frameCount_ - start);
    std::vector<float> out(static_cast<size_t>(count));
    // Channels are interleaved, so a channel's first byte lies its own number of sample widths
    // into the frame. With data at 44, frame 10 of channel 1 in 24-bit stereo is at 44 + 60 + 3 =
    // 107.
    uint64_t position = static_cast<uint64_t>(dataOffset_ + start * frameSize() + channel * bitsPerSample_ / 8);
    decodeSamples(position, static_cast<uint64_t>(frameSize()), static_cast<uint64_t>(count), out.data());
    return out;
}

void WAVFile::mixInto(int64_t channel, int64_t start, int64_t count, float* destination, float gain) const
{
    // Callers cut the range already; cutting again costs nothing and keeps every
    // read inside the mapping whatever a caller passes.
    if (channel < 0 || channel >= channels_ || start < 0 || start >= frameCount_ || count <= 0)
        return;
    count = std::min(count, frameCount_ - start);
    const uint8_t* p = file_.bytes().data() + dataOffset_ + start * frameSize() + channel * bitsPerSample_ / 8;
    // Adds straight into the destination without a buffer between, so by the time the check below
    // throws, the destination has already been changed.
    decodeEach(p, static_cast<uint64_t>(frameSize()), static_cast<uint64_t>(count), bitsPerSample_, isFloat_,
               [destination, gain](uint64_t i, float v) { destination[i] += v * gain; });
    requireIntact();
}

double WAVFile::level(int64_t channel) const
{
    const int64_t probeLength = std::min(frameCount_, 2 * sampleRate_);
    double weightedSum = 0;
    int64_t totalLength = 0;
    for (int64_t i = 0; i < 8; ++i) {
        // The starts are spread so that the last probe ends with the file: for ten seconds at 48
        // kHz they run from 0 through 54857 up to 384000, each 96000 frames long. A file of two
        // seconds or less is read whole eight times, which leaves the average the same.
        int64_t start = 2 * sampleRate_ >= frameCount_ ? 0 : (frameCount_ - probeLength) * i / 7;
        std::vector<float> probe = samples(channel, start, probeLength);
        if (probe.empty())
            continue;
        double sum = 0;
        for (float v : probe)
            sum += static_cast<double>(v) * v;
        float meanSquare = static_cast<float>(sum / static_cast<double>(probe.size()));
        weightedSum += static_cast<double>(meanSquare) * static_cast<double>(probe.size());
        totalLength += static_cast<int64_t>(probe.size());
    }
    // Nothing was read, as for a channel the file lacks or a file without frames; the answer is
    // the same as for silence.
    if (totalLength == 0)
        return -120;
    // The floor of 1e-12 is -120 dB and keeps silence from giving minus infinity. A steady 0.5 has
    // a mean square of 0.25, about -6 dB.
    return 10 * std::log10(std::max(weightedSum / static_cast<double>(totalLength), 1e-12));
}

} // namespace kn
