#include "core/media/MXFFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <set>
#include <span>
#include <system_error>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/StampError.h"
#include "core/io/RegularFile.h"
#include "core/media/OwnSoundCache.h"
#include "core/text/Format.h"

namespace kn {

namespace fs = std::filesystem;

namespace {

constexpr int64_t kChunk = 1 << 20;           // the walk's read buffer
constexpr int64_t kMaxLocalSet = 1 << 20;     // larger sets are not read
constexpr int64_t kRunInLimit = 65535;        // furthest first key accepted
constexpr int64_t kSoundReadBytes = 256 << 10; // bytes per read while decoding: stays in cache
constexpr uint8_t kKeyPrefix[4] = {0x06, 0x0E, 0x2B, 0x34};
// Bounds on what a file may claim, far above real files (a few dozen tracks
// and descriptors) and low enough that a crafted file costs little: each sound
// track found costs memory, and the metadata rules visit every track and
// descriptor.
constexpr size_t kMaxSoundTracks = 256;
constexpr size_t kMaxTimelineTracks = 4096;
constexpr size_t kMaxDescriptors = 1024;

// A read-only file descriptor; errors carry the system's reason and the path.
class FileHandle {
public:
    explicit FileHandle(const fs::path& path) : path_(path)
    {
        struct stat st {};
        fd_ = openRegularFile(path, O_RDONLY, &st);
        size_ = st.st_size;
    }
    ~FileHandle() { ::close(fd_); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    int64_t size() const { return size_; }

    // Reads up to count bytes at offset; fewer only at the end of the file.
    int64_t read(int64_t offset, uint8_t* out, int64_t count) const
    {
        int64_t done = 0;
        while (done < count) {
            ssize_t n = ::pread(fd_, out + done, static_cast<size_t>(count - done), offset + done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw std::system_error(errno, std::generic_category(), path_.string());
            }
            if (n == 0)
                break;
            done += n;
        }
        return done;
    }

private:
    fs::path path_;
    int fd_ = -1;
    int64_t size_ = 0;
};

// The walk's buffered reader: the many small key and length reads of a
// frame-wrapped file touch the disk once per MiB.
class Reader {
public:
    explicit Reader(const fs::path& path) : fh_(path), size_(fh_.size()) {}

    int64_t size() const { return size_; }

    // The bytes at [offset, offset + count), cut at the end of the file. The
    // span lives until the next call.
    std::span<const uint8_t> read(int64_t offset, int64_t count)
    {
        if (count < 1 || offset < 0 || offset >= size_)
            return {};
        if (count > kChunk) {
            direct_.resize(static_cast<size_t>(count));
            int64_t got = fh_.read(offset, direct_.data(), count);
            return {direct_.data(), static_cast<size_t>(got)};
        }
        bool buffered = bufStart_ >= 0 && offset >= bufStart_ &&
                        bufStart_ + bufLength_ >= offset + count;
        if (!buffered) {
            // A small file needs no more than its own size.
            if (!buf_)
                buf_ = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(std::min(kChunk, size_)));
            bufStart_ = -1;
            bufLength_ = fh_.read(offset, buf_.get(), std::min(kChunk, size_));
            bufStart_ = offset;
        }
        int64_t from = offset - bufStart_;
        int64_t n = std::min<int64_t>(count, bufLength_ - from);
        if (n <= 0)
            return {};
        return {buf_.get() + from, static_cast<size_t>(n)};
    }

private:
    FileHandle fh_;
    int64_t size_;
    std::unique_ptr<uint8_t[]> buf_;
    int64_t bufLength_ = 0;
    int64_t bufStart_ = -1;
    std::vector<uint8_t> direct_;
};

uint64_t bigEndian(const uint8_t* p, int n)
{
    uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

using Value = std::optional<std::string_view>;

// Big-endian integers of a value; 0 when the value is too short.
uint64_t valueBE(Value value, int n)
{
    if (!value || value->size() < static_cast<size_t>(n))
        return 0;
    return bigEndian(reinterpret_cast<const uint8_t*>(value->data()), n);
}

// (length, bytes used) of the BER length at offset; length -1 when unusable.
std::pair<int64_t, int> berLength(Reader& reader, int64_t offset)
{
    auto bytes = reader.read(offset, 9);
    if (bytes.empty())
        return {-1, 1};
    uint8_t first = bytes[0];
    if (first < 0x80)
        return {first, 1};
    int n = first - 0x80;
    if (n == 0 || n > 8 || bytes.size() < static_cast<size_t>(n) + 1)
        return {-1, 1};
    // Eight bytes with the top bit set read as negative: unusable, like any
    // length that cannot be followed.
    return {static_cast<int64_t>(bigEndian(bytes.data() + 1, n)), n + 1};
}

MXFFile::LocalSet parseLocalSet(std::span<const uint8_t> value, uint16_t type)
{
    MXFFile::LocalSet set;
    set.type = type;
    set.bytes.assign(reinterpret_cast<const char*>(value.data()), value.size());
    // Counted first: one allocation for the items of the set.
    size_t count = 0;
    for (size_t p = 0; value.size() - p >= 4; ++count) {
        size_t length = static_cast<size_t>(bigEndian(&value[p + 2], 2));
        if (length > value.size() - p - 4)
            break;
        p += 4 + length;
    }
    set.items.reserve(count);
    size_t p = 0;
    while (value.size() - p >= 4) {
        uint16_t tag = static_cast<uint16_t>(bigEndian(&value[p], 2));
        size_t length = static_cast<size_t>(bigEndian(&value[p + 2], 2));
        if (length > value.size() - p - 4)
            break;
        set.items.push_back({tag, static_cast<uint32_t>(p + 4), static_cast<uint32_t>(length)});
        p += 4 + length;
    }
    // Sorted by tag with only the last of a repeated tag kept, so that a look-up
    // costs a binary search however many items a (crafted) set holds.
    auto& items = set.items;
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.tag < b.tag; });
    size_t kept = 0;
    for (size_t i = 0; i < items.size(); ++i)
        if (i + 1 == items.size() || items[i + 1].tag != items[i].tag)
            items[kept++] = items[i];
    items.resize(kept);
    return set;
}

Value item(const MXFFile::LocalSet& set, uint16_t tag) { return set.item(tag); }

std::vector<std::string_view> parseUIDBatch(Value value)
{
    std::vector<std::string_view> uids;
    if (!value || value->size() < 8)
        return uids;
    uint64_t count = valueBE(value, 4);
    uint64_t itemSize = bigEndian(reinterpret_cast<const uint8_t*>(value->data()) + 4, 4);
    if (itemSize != 16 || count == 0)
        return uids;
    for (uint64_t i = 0; i < count && 8 + 16 * (i + 1) <= value->size(); ++i)
        uids.push_back(value->substr(8 + 16 * i, 16));
    return uids;
}

struct Rational {
    int64_t num = 0;
    int64_t den = 1;
};

std::optional<Rational> parseRational(Value value)
{
    if (!value || value->size() < 8)
        return std::nullopt;
    auto p = reinterpret_cast<const uint8_t*>(value->data());
    int32_t num = static_cast<int32_t>(static_cast<uint32_t>(bigEndian(p, 4)));
    int32_t den = static_cast<int32_t>(static_cast<uint32_t>(bigEndian(p + 4, 4)));
    if (num <= 0 || den <= 0)
        return std::nullopt;
    return Rational{num, den};
}

std::optional<FrameRate> normalizedRate(const std::optional<Rational>& r)
{
    if (!r)
        return std::nullopt;
    return FrameRate::normalized(r->num, r->den);
}

bool isSoundDescriptor(uint16_t type) { return type == 0x0142 || type == 0x0147 || type == 0x0148; }

bool isPictureDescriptor(uint16_t type)
{
    return type == 0x0127 || type == 0x0128 || type == 0x0129 || type == 0x0151;
}

bool isPictureTrackNumber(uint32_t number)
{
    uint8_t top = static_cast<uint8_t>(number >> 24);
    return top == 0x05 || top == 0x15;
}

std::string upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Decodes the little-endian PCM sample frames in bytes into the front of the
// channel lists (which have room); returns the frames decoded. w is the byte width of one
// sample; widths other than 2, 3 and 4 read one byte of offset binary. Every
// sample is assembled as unsigned before it is reinterpreted, so no width
// overflows a signed integer.
int64_t decodePCM(std::span<const uint8_t> bytes, int blockAlign, int w, std::vector<std::vector<float>>& lists)
{
    const int64_t frames = static_cast<int64_t>(bytes.size()) / blockAlign;
    const float scale = 1.0f / 2147483648.0f;
    const uint8_t* base = bytes.data();
    const int channels = static_cast<int>(lists.size());
    for (int c = 0; c < channels; ++c) {
        float* out = lists[c].data();
        const uint8_t* p = base + c * w;
        switch (w) {
        case 4:
            for (int64_t t = 0; t < frames; ++t, p += blockAlign) {
                uint32_t u = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
                out[t] = static_cast<float>(static_cast<int32_t>(u)) * scale;
            }
            break;
        case 3:
            for (int64_t t = 0; t < frames; ++t, p += blockAlign) {
                uint32_t u = uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24;
                out[t] = static_cast<float>(static_cast<int32_t>(u)) * scale;
            }
            break;
        case 2:
            for (int64_t t = 0; t < frames; ++t, p += blockAlign) {
                uint32_t u = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 24;
                out[t] = static_cast<float>(static_cast<int32_t>(u)) * scale;
            }
            break;
        default:
            for (int64_t t = 0; t < frames; ++t, p += blockAlign)
                out[t] = static_cast<float>((int32_t(p[0]) - 128) * (1 << 24)) * scale;
            break;
        }
    }
    return frames;
}

// Asks for huge pages under a large, still untouched buffer. A whole track
// is hundreds of megabytes of floats, and touching fresh memory 4 KiB at a
// time costs more than decoding it (on virtual machines many times more).
void preferHugePages(void* data, size_t bytes)
{
    constexpr uintptr_t kHuge = uintptr_t{1} << 21;
    if (bytes < 4 * kHuge)
        return;
    const auto begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE); // only a hint
}

bool isKey(std::span<const uint8_t> key)
{
    return key.size() >= 16 && std::memcmp(key.data(), kKeyPrefix, 4) == 0;
}

// Where the first key lies: a few bytes of run-in are allowed before it.
int64_t walkStart(Reader& reader)
{
    try {
        auto first = reader.read(0, 4);
        if (first.size() == 4 && std::memcmp(first.data(), kKeyPrefix, 4) == 0)
            return 0;
        for (int64_t off = 1; off <= kRunInLimit; ++off) {
            auto bytes = reader.read(off, 4);
            if (bytes.size() < 4)
                break;
            if (std::memcmp(bytes.data(), kKeyPrefix, 4) == 0)
                return off;
        }
    } catch (const std::system_error&) {
    }
    return 0;
}

} // namespace

std::optional<std::string_view> MXFFile::LocalSet::item(uint16_t tag) const
{
    auto it = std::lower_bound(items.begin(), items.end(), tag, [](const Item& i, uint16_t t) { return i.tag < t; });
    if (it == items.end() || it->tag != tag)
        return std::nullopt;
    return std::string_view(bytes).substr(it->offset, it->length);
}

MXFFile::MXFFile(const fs::path& url) : url_(url)
{
    Reader reader(url);
    const int64_t size = reader.size();

    std::vector<SoundTrack> found; // in order of first sight
    std::map<uint32_t, size_t> byNumber;
    std::map<std::string, LocalSet, std::less<>> sets;
    bool essenceSeen = false;
    bool metadataClosed = false;

    int64_t o = walkStart(reader);
    while (size >= 17 && o <= size - 17) {
        std::array<uint8_t, 16> key{};
        {
            auto k = reader.read(o, 16);
            if (!isKey(k))
                break;
            std::copy_n(k.begin(), 16, key.begin());
        }
        auto [length, n] = berLength(reader, o + 16);
        if (length < 0)
            break;
        const int64_t v = o + 16 + n;

        const bool essence = key[4] == 0x01 && key[5] == 0x02 && key[6] == 0x01 && key[8] == 0x0D &&
                             key[9] == 0x01 && key[10] == 0x03 && key[11] == 0x01;
        if (essence) {
            essenceSeen = true;
            if (key[12] == 0x16) {
                uint32_t number = static_cast<uint32_t>(bigEndian(&key[12], 4));
                auto it = byNumber.find(number);
                if (it == byNumber.end() && found.size() < kMaxSoundTracks) {
                    it = byNumber.emplace(number, found.size()).first;
                    found.push_back(SoundTrack{});
                    found.back().number = number;
                    found.back().file = url;
                }
                // Past the bound a new track number is damage; its elements are skipped.
                if (it != byNumber.end()) {
                    int64_t kept = std::max<int64_t>(0, std::min<int64_t>(length, size - v));
                    found[it->second].elements.push_back(Element{v, kept, 0});
                }
            } else if (key[12] == 0x05 || key[12] == 0x15) {
                hasPicture_ = true;
                ++pictureUnits_;
            }
        } else if (key[4] == 0x02 && key[5] == 0x53) {
            if (!metadataClosed && length < kMaxLocalSet) {
                LocalSet set = parseLocalSet(reader.read(v, length), static_cast<uint16_t>(bigEndian(&key[13], 2)));
                if (Value uid = set.item(0x3C0A)) {
                    std::string name(*uid);
                    sets[name] = std::move(set);
                }
            }
        } else if (key[4] == 0x02 && key[5] == 0x05 && key[12] == 0x01 &&
                   (key[13] == 0x02 || key[13] == 0x03 || key[13] == 0x04)) {
            // Metadata repeated in later partitions is never read.
            if (essenceSeen || !sets.empty())
                metadataClosed = true;
        }
        if (length > INT64_MAX - v)
            break;
        o = v + length;
    }

    if (found.empty() && sets.empty())
        throw StampError("Not a readable MXF file");

    tracks_ = std::move(found);
    resolveMetadata(sets);

    for (SoundTrack& track : tracks_) {
        track.blockAlign = std::max(1, track.blockAlign);
        int64_t total = 0;
        for (Element& e : track.elements) {
            e.firstSample = total;
            total += e.length / track.blockAlign;
        }
        track.samples = total;
    }

    if (tracks_.empty())
        addCardSiblings();
}

namespace {

// The Timecode Components a track's Sequence offers, boiled down to the two
// that can give the start timecode: the first with a Start Timecode, and the
// first with one and a Rounded Timecode Base. Which of them wins for a track
// depends only on the track's own rates, so each Sequence is looked at once
// however many tracks name it.
struct TimecodeCandidates {
    const MXFFile::LocalSet* first = nullptr;
    const MXFFile::LocalSet* firstWithBase = nullptr;
};

bool hasStartTimecode(const MXFFile::LocalSet& component)
{
    Value start = item(component, 0x1501);
    return start && start->size() >= 8;
}

uint16_t roundedBase(const MXFFile::LocalSet& component)
{
    return static_cast<uint16_t>(valueBE(item(component, 0x1502), 2));
}

} // namespace

void MXFFile::resolveMetadata(const std::map<std::string, LocalSet, std::less<>>& sets)
{
    auto find = [&](Value uid) -> const LocalSet* {
        if (!uid)
            return nullptr;
        auto it = sets.find(*uid);
        return it == sets.end() ? nullptr : &it->second;
    };

    std::vector<const LocalSet*> packages;
    for (const auto& [uid, set] : sets)
        if (set.type == 0x0137 && item(set, 0x4701))
            packages.push_back(&set);
    const size_t sourceCount = packages.size();
    for (const auto& [uid, set] : sets)
        if (set.type == 0x0136)
            packages.push_back(&set);

    std::map<uint32_t, uint32_t> trackIdToNumber;
    std::optional<Rational> pictureRate;
    std::optional<Rational> timecodeRate;

    // A track named twice (by one package or by several) is read once: a
    // crafted file could otherwise name one track millions of times.
    std::set<const LocalSet*> seenTracks;
    std::map<const LocalSet*, TimecodeCandidates> candidatesOf;
    auto candidates = [&](const LocalSet* sequence) -> const TimecodeCandidates& {
        auto [it, fresh] = candidatesOf.try_emplace(sequence);
        if (!fresh)
            return it->second;
        TimecodeCandidates& c = it->second;
        auto consider = [&c](const LocalSet* component) {
            if (!component || component->type != 0x0114 || !hasStartTimecode(*component))
                return;
            if (!c.first)
                c.first = component;
            if (!c.firstWithBase && roundedBase(*component) != 0)
                c.firstWithBase = component;
        };
        if (sequence->type == 0x0114) {
            consider(sequence);
        } else {
            for (std::string_view uid : parseUIDBatch(item(*sequence, 0x1001))) {
                consider(find(uid));
                if (c.first && c.firstWithBase)
                    break;
            }
        }
        return c;
    };

    for (size_t p = 0; p < packages.size() && seenTracks.size() < kMaxTimelineTracks; ++p) {
        const bool source = p < sourceCount;
        for (std::string_view uid : parseUIDBatch(item(*packages[p], 0x4403))) {
            const LocalSet* track = find(uid);
            if (!track || track->type != 0x013B || !seenTracks.insert(track).second)
                continue;
            if (seenTracks.size() > kMaxTimelineTracks)
                break;
            std::optional<Rational> editRate = parseRational(item(*track, 0x4B01));
            uint32_t number = static_cast<uint32_t>(valueBE(item(*track, 0x4804), 4));
            if (source)
                if (Value id = item(*track, 0x4801))
                    trackIdToNumber[static_cast<uint32_t>(valueBE(id, 4))] = number;
            if (isPictureTrackNumber(number) && !pictureRate && editRate)
                pictureRate = editRate;
            if (startTC_)
                continue;

            const LocalSet* sequence = find(item(*track, 0x4803));
            if (!sequence)
                continue;
            // The first component with a start wins when the track has a rate
            // for it (its edit rate, that component's base, the picture rate);
            // when it has none, only a later component with a base can win, as
            // every component in between would be passed over the same way.
            const TimecodeCandidates& c = candidates(sequence);
            for (const LocalSet* tc : {c.first, c.firstWithBase}) {
                if (!tc || startTC_)
                    break;
                std::optional<Rational> rate;
                if (editRate) {
                    rate = editRate;
                    timecodeRate = editRate;
                } else if (uint16_t base = roundedBase(*tc); base != 0) {
                    rate = Rational{base, 1};
                    timecodeRate = rate;
                } else {
                    rate = pictureRate;
                    timecodeRate.reset();
                }
                std::optional<FrameRate> r = normalizedRate(rate);
                if (!r)
                    continue;
                Value dropItem = item(*tc, 0x1503);
                bool drop = dropItem && !dropItem->empty() && (*dropItem)[0] != 0;
                startTC_ = Timecode{static_cast<int64_t>(valueBE(item(*tc, 0x1501), 8)), *r,
                                    drop && r->isDropFrameRate()};
            }
        }
    }

    // Descriptors of the file's essence, sub-descriptors in place of a
    // Multiple Descriptor. A descriptor named again (by another package, or
    // twice in one list) is listed once.
    std::vector<const LocalSet*> descriptors;
    std::set<const LocalSet*> listed;
    auto list = [&](const LocalSet* d) {
        if (d && descriptors.size() < kMaxDescriptors && listed.insert(d).second)
            descriptors.push_back(d);
    };
    std::set<const LocalSet*> expanded;
    for (size_t p = 0; p < sourceCount && descriptors.size() < kMaxDescriptors; ++p) {
        const LocalSet* d = find(item(*packages[p], 0x4701));
        if (!d)
            continue;
        if (d->type != 0x0144) {
            list(d);
            continue;
        }
        if (!expanded.insert(d).second)
            continue;
        for (std::string_view uid : parseUIDBatch(item(*d, 0x3F01))) {
            if (descriptors.size() >= kMaxDescriptors)
                break;
            list(find(uid));
        }
    }
    std::vector<const LocalSet*> sound;
    for (const LocalSet* d : descriptors)
        if (isSoundDescriptor(d->type))
            sound.push_back(d);

    // The sound descriptor each track number is linked to: the first whose
    // Linked Track ID names a track of that number.
    std::map<uint32_t, const LocalSet*> linkedTo;
    for (const LocalSet* d : sound) {
        Value linked = item(*d, 0x3006);
        if (!linked)
            continue;
        // A value shorter than four bytes reads as Track ID 0.
        auto it = trackIdToNumber.find(static_cast<uint32_t>(valueBE(linked, 4)));
        if (it != trackIdToNumber.end())
            linkedTo.try_emplace(it->second, d);
    }

    for (size_t i = 0; i < tracks_.size(); ++i) {
        SoundTrack& track = tracks_[i];
        const LocalSet* chosen = nullptr;
        if (auto it = linkedTo.find(track.number); it != linkedTo.end())
            chosen = it->second;
        if (!chosen && !sound.empty())
            chosen = sound.size() == tracks_.size() ? sound[i] : sound.front();
        if (!chosen)
            continue;
        if (auto rate = parseRational(item(*chosen, 0x3D03)))
            track.rate = static_cast<double>(rate->num) / static_cast<double>(rate->den);
        // Damaged counts and depths are ignored rather than trusted: they
        // size every read's output.
        if (Value ch = item(*chosen, 0x3D07)) {
            uint64_t channels = valueBE(ch, 4);
            if (channels <= static_cast<uint64_t>(maxChannels))
                track.channels = channels == 0 ? 1 : static_cast<int>(channels);
        }
        if (Value qb = item(*chosen, 0x3D01)) {
            uint64_t bits = valueBE(qb, 4);
            if (bits <= static_cast<uint64_t>(maxBits))
                track.bits = bits <= 8 ? 8 : static_cast<int>(bits);
        }
        int blockAlign = 0;
        if (Value ba = item(*chosen, 0x3D0A))
            blockAlign = static_cast<int>(valueBE(ba, 2));
        // Fewer bytes than channels cannot hold a frame: treat as absent.
        if (blockAlign < 1 || blockAlign < track.channels)
            blockAlign = ((track.bits + 7) / 8) * track.channels;
        track.blockAlign = blockAlign;
    }

    std::optional<Rational> chosenRate = pictureRate;
    if (!chosenRate) {
        chosenRate = timecodeRate;
        for (const LocalSet* d : descriptors) {
            if (!isPictureDescriptor(d->type))
                continue;
            if (auto sampleRate = parseRational(item(*d, 0x3001)))
                chosenRate = sampleRate;
            break;
        }
    }
    frameRate_ = normalizedRate(chosenRate);

    if (startTC_ && frameRate_ && startTC_->rate != *frameRate_) {
        startTC_->rate = *frameRate_;
        startTC_->dropFrame = startTC_->dropFrame && frameRate_->isDropFrameRate();
    }
}

void MXFFile::addCardSiblings()
{
    fs::path folder = url_.parent_path();
    if (upper(folder.filename().string()) != "VIDEO")
        return;
    fs::path contents = folder.parent_path();
    if (upper(contents.filename().string()) != "CONTENTS")
        return;
    std::error_code ec;
    fs::path audio = contents / "AUDIO";
    if (!fs::exists(audio, ec))
        return;
    const std::string base = url_.stem().string();
    for (int n = 0; n < 16; ++n) {
        for (const char* ext : {".MXF", ".mxf"}) {
            fs::path sibling = audio / (base + text::padded(n, 2) + ext);
            if (!fs::exists(sibling, ec))
                continue;
            try {
                MXFFile file(sibling);
                for (SoundTrack& t : file.tracks_)
                    tracks_.push_back(std::move(t));
            } catch (...) {
                // A damaged sibling only loses its own channels.
            }
            break;
        }
    }
}

std::shared_ptr<MXFFile> MXFFile::cached(const fs::path& url)
{
    static OwnSoundCache<MXFFile> cache;
    return cache.open(url);
}

std::vector<OwnSoundFile::Track> MXFFile::soundTracks() const
{
    std::vector<Track> list;
    for (const SoundTrack& t : tracks_)
        list.push_back(Track{t.channels, t.rate});
    return list;
}

double MXFFile::duration() const
{
    if (!tracks_.empty())
        return static_cast<double>(tracks_[0].samples) / tracks_[0].rate;
    double fps = frameRate_ ? frameRate_->fps() : 25.0;
    return static_cast<double>(pictureUnits_) / fps;
}

std::vector<std::vector<float>> MXFFile::readSound(int index, int64_t start, int64_t count) const
{
    if (index < 0 || static_cast<size_t>(index) >= tracks_.size())
        throw StampError("No such audio track");
    const SoundTrack& track = tracks_[static_cast<size_t>(index)];
    const int64_t wanted = std::max<int64_t>(count, 0);
    const int64_t s = std::max<int64_t>(start, 0);
    const int64_t end = start > INT64_MAX - wanted ? INT64_MAX : start + wanted;
    const int64_t e = std::min(end, track.samples);
    std::vector<std::vector<float>> lists(static_cast<size_t>(track.channels));
    if (s >= e)
        return lists;
    for (auto& l : lists) {
        l.reserve(static_cast<size_t>(e - s));
        preferHugePages(l.data(), l.capacity() * sizeof(float));
    }

    FileHandle file(track.file);
    const int blockAlign = track.blockAlign;
    const int w = blockAlign / track.channels;

    const auto& elements = track.elements;
    auto after = std::upper_bound(elements.begin(), elements.end(), s,
                                  [](int64_t v, const Element& el) { return v < el.firstSample; });
    size_t first = after == elements.begin() ? 0 : static_cast<size_t>(after - elements.begin()) - 1;

    // Each piece is decoded into small per-channel lists that stay in cache
    // and then appended, so the large lists are written once.
    const int64_t framesPerRead = std::min(e - s, std::max<int64_t>(1, kSoundReadBytes / blockAlign));
    std::vector<uint8_t> bytes;
    std::vector<std::vector<float>> piece(lists.size(), std::vector<float>(static_cast<size_t>(framesPerRead)));
    for (size_t i = first; i < elements.size() && elements[i].firstSample < e; ++i) {
        const Element& el = elements[i];
        const int64_t f = el.firstSample;
        const int64_t k = el.length / blockAlign;
        int64_t a = std::max(s, f) - f;
        const int64_t b = std::min(f + k, e) - f;
        while (a < b) {
            const int64_t frames = std::min(b - a, framesPerRead);
            const int64_t want = frames * blockAlign;
            bytes.resize(static_cast<size_t>(want));
            const int64_t got = file.read(el.offset + a * blockAlign, bytes.data(), want);
            // More frames than asked cannot arrive, so the pieces never overflow.
            const int64_t n = decodePCM({bytes.data(), static_cast<size_t>(got)}, blockAlign, w, piece);
            for (size_t c = 0; c < lists.size(); ++c)
                lists[c].insert(lists[c].end(), piece[c].begin(), piece[c].begin() + n);
            if (got < want)
                break; // the file is shorter than when it was opened
            a += frames;
        }
    }
    return lists;
}

bool isCardAudioFile(const fs::path& url)
{
    fs::path folder = url.parent_path();
    return upper(folder.filename().string()) == "AUDIO" &&
           upper(folder.parent_path().filename().string()) == "CONTENTS";
}

} // namespace kn
