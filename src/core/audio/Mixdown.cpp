/*
 * Mixes channels of several WAV files into one mono file of 32-bit floats, ten seconds at a time.
 * writeMixdown first checks the sources, measures a gain per channel and builds the header, none
 * of which touches the destination. Only then does it open the output, which empties any file
 * there, and write the header and the blocks in turn. A stop before that point leaves the
 * destination as it was; a later one removes it.
 */
#include "core/audio/Mixdown.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "core/StampError.h"
#include "core/timecode/Timecode.h"

namespace kn {

namespace {

static_assert(std::endian::native == std::endian::little, "samples are written in host order");

// Least significant byte first, as WAV requires: 44100 (0xAC44) becomes 44 AC 00 00.
void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Borrows the file: the pointer stays valid because the sources passed to writeMixdown outlive the
// list.
struct GainEntry {
    const WAVFile* file;
    int64_t channel;
    float gain;
};

// Owns the descriptor. Destruction closes it and leaves the file in place; discard also deletes
// the file.
class OutputFile {
public:
    explicit OutputFile(const std::filesystem::path& path) : path_(path)
    {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0)
            throw std::system_error(errno, std::generic_category(), path.string());
    }
    ~OutputFile()
    {
        if (fd_ >= 0)
            ::close(fd_); // an error on closing changes nothing the caller can use
    }

    // Closes and removes the file: what was written is of no use.
    void discard()
    {
        if (fd_ >= 0)
            ::close(fd_);
        // Keeps the destructor from closing the same number again, which by then may belong to
        // another open file.
        fd_ = -1;
        ::unlink(path_.c_str());
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(const void* data, size_t size)
    {
        const char* p = static_cast<const char*>(data);
        while (size > 0) {
            ssize_t n = ::write(fd_, p, size);
            if (n < 0 && errno == EINTR)
                continue;
            // A write that takes no bytes would repeat for ever, so it is reported as an I/O
            // error.
            if (n <= 0)
                throw std::system_error(n < 0 ? errno : EIO, std::generic_category(), path_.string());
            p += n;
            size -= static_cast<size_t>(n);
        }
    }

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

// A null pointer means that the work can't be stopped. Relaxed order suffices, as the flag guards
// no other data.
bool stopped(const std::atomic<bool>* stop)
{
    return stop && stop->load(std::memory_order_relaxed);
}

} // namespace

std::array<uint8_t, 44> mixdownHeader(int64_t frames, int64_t sampleRate)
{
    // Checked before the casts to 32 bits below, which would wrap silently.
    if (frames < 0 || frames > kMaxMixdownFrames || sampleRate < 0 || sampleRate > kMaxMixdownSampleRate)
        throw StampError("A mixdown of " + std::to_string(frames) + " frames at " + std::to_string(sampleRate) +
                         " Hz does not fit in a WAV file");
    std::array<uint8_t, 44> h{};
    uint8_t* p = h.data();
    std::copy_n("RIFF", 4, p);
    // The RIFF size leaves out the first 8 of the 44 header bytes: 48000 frames are 192000 bytes
    // of data and give 192036.
    put32(p + 4, static_cast<uint32_t>(36 + 4 * frames));
    std::copy_n("WAVE", 4, p + 8);
    std::copy_n("fmt ", 4, p + 12);
    put32(p + 16, 16);
    put16(p + 20, 3); // IEEE float
    put16(p + 22, 1);
    put32(p + 24, static_cast<uint32_t>(sampleRate));
    put32(p + 28, static_cast<uint32_t>(4 * sampleRate));
    put16(p + 32, 4);
    put16(p + 34, 32);
    std::copy_n("data", 4, p + 36);
    put32(p + 40, static_cast<uint32_t>(4 * frames));
    return h;
}

bool writeMixdown(const std::vector<MixdownSource>& sources, const std::filesystem::path& destination,
                  const std::atomic<bool>* stop)
{
    if (sources.empty())
        throw StampError("Nothing to mix");
    for (const auto& source : sources)
        if (!source.file)
            throw StampError("Nothing to mix");

    // Truncating a mapped source would destroy a master recording (and crash
    // the reads that follow): never write over one of the inputs.
    for (const auto& source : sources) {
        // With an error code, a destination that does not exist yet compares as not equivalent
        // instead of throwing.
        std::error_code ec;
        if (std::filesystem::equivalent(destination, source.file->url(), ec))
            throw StampError("The mixdown would overwrite its own source " + source.file->name());
    }

    const int64_t rate = sources.front().file->sampleRate();
    int64_t frames = 0;
    for (const auto& source : sources)
        frames = std::max(frames, source.file->frameCount());
    if (frames > kMaxMixdownFrames || rate > kMaxMixdownSampleRate)
        throw StampError("The recording is too long to mix into one WAV file (" +
                         formatDuration(static_cast<double>(frames) / static_cast<double>(rate)) + ")");

    // Each channel is scaled to about -26 dB so that quiet and loud ones weigh
    // alike; silent channels (and other rates) would only add noise.
    std::vector<GainEntry> gains;
    for (const auto& source : sources) {
        if (source.file->sampleRate() != rate)
            continue;
        for (int64_t channel : source.channels) {
            if (stopped(stop))
                return false; // nothing written yet
            double level = source.file->level(channel);
            // At -40 dB the gain is 0.05 * 100 = 5, at -26 dB about 1.
            if (level > -70)
                gains.push_back({source.file.get(), channel, static_cast<float>(0.05 * std::pow(10.0, -level / 20))});
        }
    }
    // With no channel above the limit, the listed channels go in unscaled, so a file is still
    // written.
    if (gains.empty()) {
        for (const auto& source : sources)
            for (int64_t channel : source.channels)
                gains.push_back({source.file.get(), channel, 1.0f});
    }

    if (stopped(stop))
        return false;
    // Built before the file is opened: if this throws, the destination has not been truncated.
    const auto header = mixdownHeader(frames, rate);
    OutputFile out(destination);
    out.write(header.data(), header.size());

    const int64_t block = 10 * rate;
    // At 48 kHz, 25 s pass through in pieces of 480000, 480000 and 240000 samples. A recording
    // shorter than one block gets a buffer of its own length.
    std::vector<float> buffer(static_cast<size_t>(std::min(block, std::max<int64_t>(frames, 1))));
    for (int64_t w = 0; w < frames; w += block) {
        const int64_t length = std::min(frames - w, block);
        // The channels are summed in this buffer, so what the previous block left must go.
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        for (const GainEntry& entry : gains) {
            // Per channel: one pass over a block of a many-channel file reads all of it.
            if (stopped(stop)) {
                out.discard();
                return false;
            }
            // A source that has ended adds nothing more, while the longer ones run on.
            if (w < entry.file->frameCount())
                entry.file->mixInto(entry.channel, w, std::min(entry.file->frameCount() - w, length), buffer.data(),
                                    entry.gain);
        }
        for (int64_t i = 0; i < length; ++i) {
            float v = buffer[i];
            // A NaN from a damaged float source would pass a plain clamp.
            buffer[i] = v > 1.0f ? 1.0f : v < -1.0f ? -1.0f : v == v ? v : 0.0f;
        }
        out.write(buffer.data(), static_cast<size_t>(length) * sizeof(float));
    }
    return true;
}

} // namespace kn
