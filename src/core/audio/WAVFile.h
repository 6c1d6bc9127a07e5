#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/audio/IxmlText.h"
#include "core/io/MappedFile.h"
#include "core/timecode/FrameRate.h"

namespace kn {

// A sound recorder's master file (WAV, RF64 or BW64, with the usual BWF and
// iXML chunks), mapped for its whole life. Immutable once built, so any number
// of threads may read it at once; share it through open()'s shared pointer.
//
// Damaged inner structures never fail: the chunk walk stops there and keeps
// what it read. Only a missing or unreadable top-level structure throws a
// StampError; a file that cannot be opened or mapped throws std::system_error.
// A file shortened while it is open makes every later read (samples, mixInto,
// decodeSamples, level) throw the StampError "<name> was shortened while it was
// being read" ("... became unreadable ..." once a read met a page the system
// could not give, also after the file grew back or its share failed); what
// such a read wrote is not to be used.
class WAVFile {
public:
    using Clock = std::chrono::system_clock;

    explicit WAVFile(const std::filesystem::path& url);
    static std::shared_ptr<const WAVFile> open(const std::filesystem::path& url);

    WAVFile(const WAVFile&) = delete;
    WAVFile& operator=(const WAVFile&) = delete;

    const std::filesystem::path& url() const { return url_; }
    int64_t sampleRate() const { return sampleRate_; }
    int64_t channels() const { return channels_; }
    int64_t bitsPerSample() const { return bitsPerSample_; }
    bool isFloat() const { return isFloat_; }
    int64_t dataOffset() const { return dataOffset_; }
    int64_t frameCount() const { return frameCount_; }
    // Whole frames the data chunk says it holds: more than frameCount() when
    // the file was cut short (a copy interrupted, a card pulled), whose sound
    // is then read as far as it goes.
    int64_t declaredFrameCount() const { return declaredFrameCount_; }
    // Samples since midnight of the first sample (BWF time reference).
    const std::optional<int64_t>& timeReference() const { return timeReference_; }
    // BWF origination date and time, read in the local time zone.
    const std::optional<Clock::time_point>& originationDate() const { return originationDate_; }
    const std::optional<FrameRate>& tcRate() const { return tcRate_; }
    const std::optional<bool>& tcDropFrame() const { return tcDropFrame_; }
    // The iXML track list's names by channel: entry c names channel c + 1,
    // empty where no track names it (see ixmlTrackNames). Names, the take's
    // included, are cut to kMaxIxmlNameCharacters.
    const std::vector<std::string>& trackNames() const { return trackNames_; }
    const std::optional<std::string>& takeName() const { return takeName_; }
    const std::optional<std::string>& familyUID() const { return familyUID_; }
    // The whole file.
    std::span<const uint8_t> data() const { return file_.bytes(); }

    // The file name with its extension.
    std::string name() const { return url_.filename().string(); }
    // Seconds of sound.
    double duration() const;
    int64_t frameSize() const { return bitsPerSample_ * channels_ / 8; }

    // Up to `count` samples of one channel from frame `start` (a negative start
    // reads from 0), cut to the frames the file holds; empty for a channel the
    // file does not have.
    std::vector<float> samples(int64_t channel, int64_t start, int64_t count) const;

    // Adds sample x gain to destination[0 .. count) for `count` samples of the
    // channel from frame `start`. Callers keep the range inside the file; a
    // range outside it is cut rather than read past the data.
    void mixInto(int64_t channel, int64_t start, int64_t count, float* destination, float gain) const;

    // Level in dB from eight two-second probes spread over the file; never below -120.
    double level(int64_t channel) const;

    // Decodes `count` samples starting at byte `position`, `stride` bytes apart,
    // into out (full scale is +-1; 24-bit is always integer, 16-bit too).
    // Samples that would lie past the end of the file are not decoded.
    void decodeSamples(uint64_t position, uint64_t stride, uint64_t count, float* out) const;

private:
    void parse();
    void requireIntact() const;
    void readTimecodeFields(std::optional<std::string_view> ixml, const std::string& bextDescription);

    std::filesystem::path url_;
    MappedFile file_;
    int64_t sampleRate_ = 0;
    int64_t channels_ = 0;
    int64_t bitsPerSample_ = 0;
    bool isFloat_ = false;
    int64_t dataOffset_ = 0;
    int64_t frameCount_ = 0;
    int64_t declaredFrameCount_ = 0;
    std::optional<int64_t> timeReference_;
    std::optional<Clock::time_point> originationDate_;
    std::optional<FrameRate> tcRate_;
    std::optional<bool> tcDropFrame_;
    std::vector<std::string> trackNames_;
    std::optional<std::string> takeName_;
    std::optional<std::string> familyUID_;
};

// Little-endian unsigned reads from a byte buffer; 0 when the value does not
// lie wholly inside it (also for a negative offset).
uint16_t readUInt16LE(std::span<const uint8_t> bytes, int64_t offset);
uint32_t readUInt32LE(std::span<const uint8_t> bytes, int64_t offset);
uint64_t readUInt64LE(std::span<const uint8_t> bytes, int64_t offset);

// The four bytes at the offset as UTF-8 text (ill-formed bytes become U+FFFD,
// zero bytes stay); empty when fewer than four bytes remain.
std::string fourCC(std::span<const uint8_t> bytes, int64_t offset);

// A fixed-width text field: zero bytes read as blanks, ill-formed UTF-8
// replaced, blanks (not line breaks) trimmed; empty when the field does not
// lie wholly inside the buffer.
std::string fixedText(std::span<const uint8_t> bytes, int64_t offset, int64_t length);

} // namespace kn
