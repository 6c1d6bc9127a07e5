/*
 * Reads the structure of an MP4/MOV file: it walks the top-level boxes, parses the last movie box
 * into a tree and picks from it the frame rate, picture size, timecode and first sound edit. All
 * reads go through one byte source, so a file with an overlay takes the same path as a plain one.
 * The walk has to come first, because it tells where the movie box lies. The track readers then
 * fill the shared result from the tree, and of them only the timecode reader goes back to the
 * file, for a four-byte sample. Broken box structure throws, while missing track details leave
 * their fields unset.
 */
#include "core/media/MovieInfo.h"
#include "core/io/FileName.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "core/StampError.h"
#include "core/io/ByteReader.h"
#include "core/io/FileHandle.h"

namespace kn {

namespace {

constexpr int64_t kMaxMovieBox = 536870911; // 2^29 - 1
constexpr uint64_t kMaxSigned = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
// A fragmented recording holds two boxes per fragment: a million covers hours
// of one fragment per frame, at about 60 MB of memory.
constexpr size_t kMaxTopBoxes = 1000000;

// Version 1 of a full box picks the 64-bit layout; anything else reads as 0.
bool isVersion1(const MP4Box& box) { return !box.payload.empty() && box.payload[0] == 1; }

uint32_t timescaleOf(const MP4Box& header) // "mvhd" and "mdhd" share the layout
{
    // Four bytes of version and flags come first, then the creation and modification times: 4 + 4
    // + 4 = 12 with 32-bit times, 4 + 8 + 8 = 20 with 64-bit ones.
    return readUInt32BE(header.payload, isVersion1(header) ? 20 : 12);
}

// The file's bytes as the reader sees them: as they are, or with an overlay
// laid over them.
class MovieBytes {
public:
    MovieBytes(const FileHandle& file, const FileOverlay* overlay) : file_(file), overlay_(overlay) {}

    // An overlay can shorten the file but never lengthen it.
    int64_t size() const { return overlay_ ? std::min(overlay_->size, file_.size()) : file_.size(); }

    // Up to `count` bytes at `offset`; fewer where the file ends.
    std::vector<uint8_t> read(int64_t offset, size_t count) const
    {
        if (!overlay_)
            return file_.read(offset, count);
        const int64_t end = size();
        if (offset < 0 || offset >= end)
            return {};
        // Clipped before reading, so that bytes the file holds beyond the overlay's size never
        // show.
        count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), end - offset));
        std::vector<uint8_t> bytes = file_.read(offset, count);
        const int64_t to = offset + static_cast<int64_t>(bytes.size());
        for (const FileOverlay::Patch& patch : overlay_->patches) {
            // Only the part shared by patch and read is copied. For a read of bytes 100 to 115 and
            // a 10-byte patch at 110, from is 110 and until is 116, so the patch's first 6 bytes
            // replace the last 6 read. A patch elsewhere gives from >= until and copies nothing.
            const int64_t from = std::max(offset, patch.offset);
            const int64_t until = std::min(to, patch.offset + static_cast<int64_t>(patch.bytes.size()));
            for (int64_t at = from; at < until; ++at)
                bytes[static_cast<size_t>(at - offset)] = patch.bytes[static_cast<size_t>(at - patch.offset)];
        }
        return bytes;
    }

private:
    // Both are borrowed and must outlive this object.
    const FileHandle& file_;
    const FileOverlay* overlay_;
};

// The top-level walk reads box headers through a small window, so a file of
// many small boxes costs one read per window rather than one per box.
class HeaderWindow {
public:
    explicit HeaderWindow(const MovieBytes& file) : file_(file) {}

    // Up to 16 bytes at p, fewer only where the file ends.
    std::span<const uint8_t> at(int64_t p)
    {
        // With a full window loaded at 0, p = 4080 is still served from it, while 4081 would need
        // a byte beyond it and loads a new window there. Once the window has reached the end of
        // the file, shorter heads are accepted, as reading again would bring no more.
        const bool inside = start_ >= 0 && p >= start_ &&
                            (p + 16 <= start_ + static_cast<int64_t>(bytes_.size()) || atEnd_);
        if (!inside) {
            bytes_ = file_.read(p, kWindow);
            start_ = p;
            atEnd_ = bytes_.size() < kWindow;
        }
        const auto from = static_cast<size_t>(p - start_);
        if (from >= bytes_.size())
            return {};
        // The span points into bytes_, so it holds only until a later call loads another window.
        return std::span<const uint8_t>(bytes_).subspan(from, std::min<size_t>(16, bytes_.size() - from));
    }

private:
    static constexpr size_t kWindow = 4096;
    const MovieBytes& file_;
    std::vector<uint8_t> bytes_;
    int64_t start_ = -1;
    bool atEnd_ = false;
};

std::vector<TopBox> walkTopLevel(const MovieBytes& file, int64_t fileSize)
{
    std::vector<TopBox> top;
    HeaderWindow window(file);
    int64_t p = 0;
    // Fewer than 8 bytes at the end cannot hold a header and are ignored. A last box that declares
    // more than the file holds takes p past the end, which also stops the loop; it stays in the
    // list with its declared size.
    while (fileSize - p >= 8) {
        std::span<const uint8_t> head = window.at(p);
        if (head.size() < 8)
            break;
        ByteReader in(head);
        uint64_t size32 = in.u32be(0);
        TopBox box{in.fourCC(4), p, 0, 8};
        uint64_t size = 0;
        // A size of 0 means that the box runs to the end of the file.
        if (size32 == 0) {
            size = static_cast<uint64_t>(fileSize - p);
        } else if (size32 == 1) {
            box.headerSize = 16;
            // A missing or zero 64-bit size is also taken as reaching the end of the file. With
            // only 12 bytes left that gives 12, less than the 16-byte header, and the check below
            // throws.
            uint64_t size64 = head.size() >= 16 ? in.u64be(8) : 0;
            size = size64 == 0 ? static_cast<uint64_t>(fileSize - p) : size64;
        } else {
            size = size32;
        }
        // A size that does not fit the signed offsets cannot be followed.
        if (size < static_cast<uint64_t>(box.headerSize) || size > kMaxSigned - static_cast<uint64_t>(p))
            throw StampError("Damaged MP4 structure at byte " + std::to_string(p));
        // Every box is kept, and the writer relies on the last one: a list cut
        // short would misplace the end of the file, so too many is an error.
        if (top.size() == kMaxTopBoxes)
            throw StampError("The file holds too many top-level boxes");
        box.size = static_cast<int64_t>(size);
        top.push_back(box);
        // The size is at least the header's, so each pass moves on by 8 bytes or more and the loop
        // must end.
        p += box.size;
    }
    return top;
}

// Only the first sound track counts, and info.moov must be set. The result stays unset without
// such a track or its "mdhd", and is 0 when no edit with a media time is found.
void readSoundEdit(MovieInfo& info)
{
    for (const auto& trak : *info.moov->children) {
        if (trak->type != "trak" || handlerType(trak) != "soun")
            continue;
        auto mdhd = MP4Box::path(trak, {"mdia", "mdhd"});
        if (!mdhd)
            return;
        double timescale = timescaleOf(*mdhd);
        info.audioEditMediaTime = 0.0;
        auto elst = MP4Box::path(trak, {"edts", "elst"});
        if (!elst || timescale == 0)
            return;
        const auto& pl = elst->payload;
        uint32_t count = std::min<uint32_t>(readUInt32BE(pl, 4), 16);
        bool v1 = isVersion1(*elst);
        for (uint32_t i = 0; i < count; ++i) {
            // Entries start at byte 8 and open with the edit's duration. Version 1 has 20-byte
            // entries with the media time at 8 + 8 = 16, version 0 has 12-byte entries with it at
            // 8 + 4 = 12. The signed cast keeps the -1 of an empty edit negative, so the next test
            // passes over it.
            int64_t mediaTime = v1 ? static_cast<int64_t>(readUInt64BE(pl, 16 + 20ull * i))
                                   : static_cast<int32_t>(readUInt32BE(pl, 12 + 12ull * i));
            if (mediaTime >= 0) {
                // A media time of 2112 at a timescale of 48000 gives 0.044 s.
                info.audioEditMediaTime = static_cast<double>(mediaTime) / timescale;
                return;
            }
        }
        return;
    }
}

void readVideoTrack(MovieInfo& info, const MP4Box::Ptr& trak)
{
    info.video = trak;
    auto mdhd = MP4Box::path(trak, {"mdia", "mdhd"});
    auto stts = MP4Box::path(trak, {"mdia", "minf", "stbl", "stts"});
    if (mdhd && stts) {
        uint32_t count = std::min<uint32_t>(readUInt32BE(stts->payload, 4), 4096);
        uint32_t bestCount = 0, delta = 0;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t n = readUInt32BE(stts->payload, 8 + 8ull * i);
            // The longest single run sets the frame rate, so an odd first or last frame does not.
            // Runs of 1 x 1001 and 500 x 1000 give a delta of 1000. Separate runs of the same
            // delta are not added up, and on a tie the earlier run stays.
            if (n > bestCount) {
                bestCount = n;
                delta = readUInt32BE(stts->payload, 12 + 8ull * i);
            }
        }
        info.frameRate = FrameRate::normalized(timescaleOf(*mdhd), delta);
    }
    if (auto tkhd = MP4Box::child(*trak, "tkhd")) {
        bool v1 = isVersion1(*tkhd);
        uint32_t width = readUInt32BE(tkhd->payload, v1 ? 88 : 76);
        uint32_t height = readUInt32BE(tkhd->payload, v1 ? 92 : 80);
        // Width and height are 16.16 fixed point, and the shift keeps the whole pixels: 0x07800000
        // gives 1920.
        info.videoSize = std::pair<int, int>(static_cast<int>(width >> 16), static_cast<int>(height >> 16));
    }
}

void readTimecodeTrack(MovieInfo& info, const MP4Box::Ptr& trak, const MovieBytes& file)
{
    info.tmcd = trak;
    auto stbl = MP4Box::path(trak, {"mdia", "minf", "stbl"});
    if (!stbl)
        return;
    if (auto stsz = MP4Box::child(*stbl, "stsz"))
        info.tmcdSampleCount = readUInt32BE(stsz->payload, 8);
    std::optional<int64_t> offset;
    if (auto stco = MP4Box::child(*stbl, "stco"); stco && readUInt32BE(stco->payload, 4) != 0)
        offset = readUInt32BE(stco->payload, 8);
    // A filled "co64" takes precedence over "stco", even when its offset is too large for a signed
    // value and clears the result.
    if (auto co64 = MP4Box::child(*stbl, "co64"); co64 && readUInt32BE(co64->payload, 4) != 0) {
        uint64_t value = readUInt64BE(co64->payload, 8);
        offset = value <= kMaxSigned ? std::optional<int64_t>(static_cast<int64_t>(value)) : std::nullopt;
    }
    // Stored before the format checks below, so the sample's place is known even when its timecode
    // cannot be decoded.
    info.tmcdSampleOffset = offset;
    auto stsd = MP4Box::child(*stbl, "stsd");
    if (!offset || !stsd || ByteReader(stsd->payload).fourCC(12) != "tmcd")
        return;
    std::vector<uint8_t> sample = file.read(*offset, 4);
    // The first sample entry starts at byte 8 and its common fields take 16 bytes. After 4
    // reserved bytes come the flags at 28, the timescale at 32 and the frame duration at 36; 30000
    // and 1001 there mean 29.97 frames per second.
    auto rate = FrameRate::normalized(readUInt32BE(stsd->payload, 32), readUInt32BE(stsd->payload, 36));
    if (sample.size() == 4 && rate) {
        bool dropFrame = (readUInt32BE(stsd->payload, 28) & 1) != 0;
        info.existingTC = Timecode{static_cast<int64_t>(readUInt32BE(sample, 0)), *rate, dropFrame};
    }
}

} // namespace

const std::set<std::string, std::less<>>& quickTimeRawExtensions()
{
    static const std::set<std::string, std::less<>> extensions{"braw", "crm"};
    return extensions;
}

std::string handlerType(const MP4Box::Ptr& trak)
{
    auto hdlr = MP4Box::path(trak, {"mdia", "hdlr"});
    return hdlr ? ByteReader(hdlr->payload).fourCC(8) : std::string();
}

namespace {

MovieInfo readMovie(const std::filesystem::path& path, const MovieBytes& file)
{
    MovieInfo info;
    info.fileSize = file.size();
    info.top = walkTopLevel(file, info.fileSize);

    auto moovIt = std::find_if(info.top.rbegin(), info.top.rend(), [](const TopBox& b) { return b.type == "moov"; });
    if (moovIt == info.top.rend())
        throw StampError("No movie header (moov) found \u2014 not a finished MP4/MOV");
    info.moovBox = *moovIt;
    if (info.moovBox.size > kMaxMovieBox)
        throw StampError("Movie header is unusually large");

    // Only what the file holds: a declared size past the end must not cost memory.
    int64_t available = std::min(info.moovBox.size, info.fileSize - info.moovBox.offset);
    // Parsing gets the box's file offset along with the bytes, which is what makes the tree's
    // offsets absolute.
    std::vector<uint8_t> moovBytes = file.read(info.moovBox.offset, static_cast<size_t>(available));
    auto parsed = MP4Box::parse(moovBytes, info.moovBox.offset, MP4Box::maxMovieBoxes);
    if (!parsed)
        throw StampError("Movie header holds too many boxes");
    if (parsed->empty() || parsed->front()->type != "moov")
        throw StampError("Could not read movie header");
    info.moov = parsed->front();

    auto ftyp = std::find_if(info.top.begin(), info.top.end(), [](const TopBox& b) { return b.type == "ftyp"; });
    std::string brand;
    if (ftyp != info.top.end()) {
        std::vector<uint8_t> bytes = file.read(ftyp->offset + 8, 4);
        brand.assign(bytes.begin(), bytes.end());
    }
    std::string ext = lowerExtension(path);
    // Any one sign is enough: without "ftyp" the brand stays empty and the extension decides.
    info.isQuickTime = brand == "qt  " || ext == "mov" || quickTimeRawExtensions().count(ext) > 0;

    // "mvex" announces fragments in the header, so it counts even when the walk met no "moof".
    info.fragmented = std::any_of(info.top.begin(), info.top.end(), [](const TopBox& b) { return b.type == "moof"; }) ||
                      MP4Box::child(*info.moov, "mvex") != nullptr;

    if (auto mvhd = MP4Box::child(*info.moov, "mvhd")) {
        info.movieTimescale = timescaleOf(*mvhd);
        if (isVersion1(*mvhd)) {
            uint64_t duration = readUInt64BE(mvhd->payload, 24);
            // A 64-bit duration beyond the signed range, such as all ones for an unknown length,
            // becomes 0.
            info.movieDuration = duration <= kMaxSigned ? static_cast<int64_t>(duration) : 0;
        } else {
            info.movieDuration = readUInt32BE(mvhd->payload, 16);
        }
    }

    readSoundEdit(info);

    for (const auto& trak : *info.moov->children) {
        if (trak->type != "trak")
            continue;
        std::string handler = handlerType(trak);
        // The first track of each kind wins, and later ones are passed over.
        if (handler == "vide" && !info.video)
            readVideoTrack(info, trak);
        else if (handler == "tmcd" && !info.tmcd)
            readTimecodeTrack(info, trak, file);
    }
    return info;
}

} // namespace

MovieInfo MovieInfo::read(const std::filesystem::path& path)
{
    // The handle is open only during this call; the result keeps no tie to it.
    FileHandle file(path, FileHandle::Mode::read);
    return readMovie(path, MovieBytes(file, nullptr));
}

MovieInfo MovieInfo::read(const std::filesystem::path& path, const FileOverlay& overlay)
{
    FileHandle file(path, FileHandle::Mode::read);
    return readMovie(path, MovieBytes(file, &overlay));
}

} // namespace kn
