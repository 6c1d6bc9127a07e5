#include "core/stamp/TimecodeWriter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "core/StampError.h"
#include "core/io/ByteReader.h"
#include "core/io/FileName.h"
#include "core/io/FileTimes.h"
#include "core/io/FileUrl.h"
#include "core/r3d/R3DFile.h"
#include "core/stamp/FileLock.h"
#include "core/stamp/TimecodeWriterDetail.h"

namespace kn::TimecodeWriter {

namespace {

constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();

bool isVersion1(const MP4Box& box) { return !box.payload.empty() && box.payload[0] == 1; }

// Camera raw formats (whose containers are never ours to change) and MXF.
bool isNeverWritten(const std::string& ext)
{
    return ext == "mxf" || quickTimeRawExtensions().count(ext) > 0 || R3DFile::extensions().count(ext) > 0;
}

Bytes u32(uint64_t value)
{
    Bytes out;
    appendUInt32BE(out, static_cast<uint32_t>(value));
    return out;
}

void putUInt32BE(Bytes& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// One planned write: saved and noted in the journal before any of them happens.
struct Write {
    int64_t offset;
    Bytes bytes;
};

// What a stamp leaves: its text and where the live movie box lies.
struct Outcome {
    std::string text;
    int64_t movieOffset = 0;
    int64_t movieSize = 0;
};

// This stamp's own changes to the file, so that a failure it sees can be
// taken back: the length the file had and, for every write it began, the
// bytes that stood there (the failing write too, which may have got part of
// the way).
struct Attempt {
    int64_t size = 0;
    bool planSaved = false; // the journal holds this stamp's plan; the file may change from here on
    std::vector<Write> replaced;
};

void planAndSave(std::vector<Write>& writes, JournalEntry& entry, const FileHandle& handle, int64_t sizeAfter,
                 Attempt& attempt)
{
    for (const auto& w : writes)
        recordOriginal(w.offset, w.bytes.size(), entry, handle);
    detail::beginStamp(entry, handle);
    for (const auto& w : writes)
        detail::noteWritten(entry, w.offset, w.bytes);
    entry.stampedSize = std::max(entry.stampedSize.value_or(0), sizeAfter);
    saveEntry(entry, entry.path);
    attempt.planSaved = true;
}

void writeTracked(std::span<const uint8_t> bytes, int64_t offset, FileHandle& handle, Attempt& attempt)
{
    // Beyond the old end there is nothing to keep: taking back truncates it.
    const int64_t kept = std::clamp<int64_t>(attempt.size - offset, 0, static_cast<int64_t>(bytes.size()));
    attempt.replaced.push_back({offset, handle.read(offset, static_cast<size_t>(kept))});
    writeBytes(bytes, offset, handle);
}

// Puts the file back as the attempt found it, date included, and only once
// that is on disk the journal as it was. When the file does not go back
// (this throws, or its date stays new) the entry with this stamp's plan stays
// in the journal, and restore can still bring back the original.
void takeBack(const Attempt& attempt, FileHandle& handle, const std::filesystem::path& path,
              const std::optional<Clock::time_point>& modified, const std::string& key,
              const std::optional<JournalEntry>& entryBefore)
{
    for (auto it = attempt.replaced.rbegin(); it != attempt.replaced.rend(); ++it)
        writeBytes(it->bytes, it->offset, handle);
    handle.truncate(attempt.size);
    handle.sync();
    if (modified && !FileTimes::setModification(path, *modified))
        return;
    detail::putBackEntry(key, entryBefore);
}

Outcome updateTrack(const MovieInfo& info, const Timecode& tc, JournalEntry& entry, FileHandle& handle,
                    Attempt& attempt)
{
    if (info.tmcdSampleCount != 1)
        throw StampError("Existing timecode track has " + std::to_string(info.tmcdSampleCount) +
                         " entries; not supported");
    auto stsd = MP4Box::path(info.tmcd, {"mdia", "minf", "stbl", "stsd"});
    // 41 bytes reach the last field written (the frame count at 40).
    if (!stsd || ByteReader(stsd->payload).fourCC(12) != "tmcd" || stsd->payload.size() < 41)
        throw StampError("Unreadable timecode track");
    // The sample must lie inside the file and outside the movie box: a
    // damaged chunk offset would otherwise have the write grow the file (a
    // huge sparse one for an offset near 4 GB) or overwrite the box tree.
    const int64_t sample = *info.tmcdSampleOffset;
    const int64_t moovEnd = info.moovBox.offset + info.moovBox.size;
    if (sample < 0 || sample > info.fileSize - 4 || (sample + 4 > info.moovBox.offset && sample < moovEnd))
        throw StampError("Unreadable timecode track");

    const uint32_t timescale = static_cast<uint32_t>(tc.rate.timescale);
    std::vector<Write> writes;

    Bytes description;
    uint32_t flags = (readUInt32BE(stsd->payload, 28) & ~3u) + (tc.dropFrame ? 1 : 0) + 2;
    appendUInt32BE(description, flags);
    appendUInt32BE(description, timescale);
    appendUInt32BE(description, static_cast<uint32_t>(tc.rate.frameDuration));
    appendUInt8(description, static_cast<uint8_t>(tc.rate.nominal()));
    writes.push_back({stsd->payloadStart() + 28, description});
    writes.push_back({*info.tmcdSampleOffset, u32(static_cast<uint64_t>(tc.frames))});

    // The media header follows the new time scale (version 0 only, as the
    // 64-bit layout keeps other offsets).
    auto mdhd = MP4Box::path(info.tmcd, {"mdia", "mdhd"});
    if (mdhd && !isVersion1(*mdhd) && mdhd->payload.size() >= 20) {
        uint32_t oldScale = readUInt32BE(mdhd->payload, 12);
        if (oldScale != 0 && oldScale != timescale) {
            uint32_t oldDuration = readUInt32BE(mdhd->payload, 16);
            double rescaled = std::trunc(static_cast<double>(timescale) *
                                         (static_cast<double>(oldDuration) / static_cast<double>(oldScale)));
            if (!(rescaled <= static_cast<double>(kMax32)))
                throw StampError("Existing timecode track is too long for this frame rate; not supported");
            Bytes header = u32(timescale);
            appendUInt32BE(header, static_cast<uint32_t>(rescaled));
            writes.push_back({mdhd->payloadStart() + 12, header});
            auto stts = MP4Box::path(info.tmcd, {"mdia", "minf", "stbl", "stts"});
            if (stts && readUInt32BE(stts->payload, 4) == 1 && stts->payload.size() >= 16)
                writes.push_back({stts->payloadStart() + 12, u32(static_cast<uint32_t>(rescaled))});
        }
    }

    planAndSave(writes, entry, handle, info.fileSize, attempt);
    for (const auto& w : writes)
        writeTracked(w.bytes, w.offset, handle, attempt);
    return {"updated timecode track", info.moovBox.offset, info.moovBox.size};
}

Outcome addTrack(MovieInfo& info, const Timecode& tc, JournalEntry& entry, FileHandle& handle, Attempt& attempt)
{
    if (!info.top.empty() && info.fileSize < info.top.back().offset + info.top.back().size)
        throw StampError("File appears truncated");

    std::vector<Write> writes;
    // A last box whose size field says "to the end of the file" would swallow
    // the appended track; it gets its real size first.
    if (!info.top.empty()) {
        const TopBox& last = info.top.back();
        Bytes head = handle.read(last.offset, 16);
        uint32_t size32 = readUInt32BE(head, 0);
        if (size32 == 0) {
            if (static_cast<uint64_t>(last.size) > kMax32)
                throw StampError("File ends with a box of open length that is too large to close; not supported");
            writes.push_back({last.offset, u32(static_cast<uint64_t>(last.size))});
        } else if (size32 == 1 && head.size() == 16 && readUInt64BE(head, 8) == 0) {
            Bytes size64;
            appendUInt64BE(size64, static_cast<uint64_t>(last.size));
            writes.push_back({last.offset + 8, size64});
        }
    }

    const int64_t sampleOffset = info.fileSize + 8;
    uint64_t id = nextTrackID(*info.moov);
    if (id >= kMax32) // the header's next-track-ID (id + 1) must fit too
        throw StampError("This file has no free track number left; not supported");
    auto trak = makeTimecodeTrack(info, static_cast<uint32_t>(id), sampleOffset,
                                  static_cast<uint32_t>(tc.rate.timescale),
                                  static_cast<uint32_t>(tc.rate.frameDuration), tc.dropFrame);

    // The video track refers to its timecode track.
    auto& videoChildren = *info.video->children;
    auto tref = std::find_if(videoChildren.begin(), videoChildren.end(), [](const auto& b) { return b->type == "tref"; });
    if (tref != videoChildren.end()) {
        auto& refs = (*tref)->children;
        if (!refs)
            refs.emplace();
        auto tmcd = std::find_if(refs->begin(), refs->end(), [](const auto& b) { return b->type == "tmcd"; });
        if (tmcd != refs->end())
            (*tmcd)->payload = u32(id);
        else
            refs->push_back(MP4Box::make("tmcd", u32(id)));
    } else {
        auto mdia = std::find_if(videoChildren.begin(), videoChildren.end(), [](const auto& b) { return b->type == "mdia"; });
        videoChildren.insert(mdia, MP4Box::makeContainer("tref", {MP4Box::make("tmcd", u32(id))}));
    }

    auto& movieChildren = *info.moov->children;
    auto lastTrak = std::find_if(movieChildren.rbegin(), movieChildren.rend(), [](const auto& b) { return b->type == "trak"; });
    movieChildren.insert(lastTrak == movieChildren.rend() ? movieChildren.end() : lastTrak.base(), trak);

    if (auto mvhd = MP4Box::child(*info.moov, "mvhd")) {
        size_t at = isVersion1(*mvhd) ? 108 : 96;
        // A header too short for the field is left alone rather than written past.
        if (mvhd->payload.size() >= at + 4)
            putUInt32BE(mvhd->payload, at, static_cast<uint32_t>(id + 1));
    }

    Bytes tail = u32(12);
    appendText(tail, "mdat");
    appendUInt32BE(tail, static_cast<uint32_t>(tc.frames));
    Bytes movie = MP4Box::serialized(*info.moov);
    tail.insert(tail.end(), movie.begin(), movie.end());

    Bytes freeType;
    appendText(freeType, "free");
    writes.push_back({info.moovBox.offset + 4, freeType});
    planAndSave(writes, entry, handle, info.fileSize + static_cast<int64_t>(tail.size()), attempt);

    // Any size fix first, then the new movie at the end; the old movie box is
    // disabled last, so until then the file still plays as it did.
    for (size_t i = 0; i + 1 < writes.size(); ++i)
        writeTracked(writes[i].bytes, writes[i].offset, handle, attempt);
    writeTracked(tail, info.fileSize, handle, attempt);
    handle.sync();
    writeTracked(writes.back().bytes, writes.back().offset, handle, attempt);
    return {"added timecode track", info.fileSize + 12, static_cast<int64_t>(movie.size())};
}

} // namespace

uint64_t nextTrackID(const MP4Box& moov)
{
    uint64_t highest = 0;
    if (moov.children) {
        for (const auto& trak : *moov.children) {
            if (trak->type != "trak")
                continue;
            if (auto tkhd = MP4Box::child(*trak, "tkhd"))
                highest = std::max<uint64_t>(highest, readUInt32BE(tkhd->payload, isVersion1(*tkhd) ? 20 : 12));
        }
    }
    if (auto mvhd = MP4Box::child(moov, "mvhd")) {
        uint64_t next = readUInt32BE(mvhd->payload, isVersion1(*mvhd) ? 108 : 96);
        uint64_t fromHeader = next == 0 ? 0 : next - 1;
        return std::max(highest, fromHeader) + 1;
    }
    return highest + 1;
}

MP4Box::Ptr makeTimecodeTrack(const MovieInfo& info, uint32_t trackID, int64_t sampleOffset, uint32_t timescale,
                              uint32_t frameDuration, bool dropFrame)
{
    double movieSeconds = info.movieTimescale < 1
                              ? 0.0
                              : static_cast<double>(info.movieDuration) / static_cast<double>(info.movieTimescale);
    double media = std::round(static_cast<double>(timescale) * movieSeconds); // halves away from zero
    if (!(media >= 0 && media < 18446744073709551616.0))
        throw StampError("The movie is too long for a timecode track; not supported");
    const uint64_t mediaDuration = static_cast<uint64_t>(media);
    const uint64_t trackDuration = info.movieDuration < 0 ? 0 : static_cast<uint64_t>(info.movieDuration);
    const bool longForm = mediaDuration > kMax32 || trackDuration > kMax32;
    const bool qt = info.isQuickTime;
    auto time = [&](Bytes& out, uint64_t value) {
        if (longForm)
            appendUInt64BE(out, value);
        else
            appendUInt32BE(out, static_cast<uint32_t>(value));
    };

    Bytes tkhd{static_cast<uint8_t>(longForm ? 1 : 0), 0, 0, 3};
    time(tkhd, 0); // creation
    time(tkhd, 0); // modification
    appendUInt32BE(tkhd, trackID);
    appendUInt32BE(tkhd, 0);
    time(tkhd, trackDuration);
    appendZeros(tkhd, 8);
    appendZeros(tkhd, 8); // layer, alternate group, volume, reserved
    for (uint32_t m : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u})
        appendUInt32BE(tkhd, m);
    appendZeros(tkhd, 8); // width, height

    Bytes elst{static_cast<uint8_t>(longForm ? 1 : 0), 0, 0, 0};
    appendUInt32BE(elst, 1);
    time(elst, trackDuration);
    time(elst, 0);
    appendUInt32BE(elst, 0x00010000);

    Bytes mdhd{static_cast<uint8_t>(longForm ? 1 : 0), 0, 0, 0};
    time(mdhd, 0);
    time(mdhd, 0);
    appendUInt32BE(mdhd, timescale);
    time(mdhd, mediaDuration);
    appendUInt16BE(mdhd, 0x55C4);
    appendUInt16BE(mdhd, 0);

    Bytes hdlr(4, 0);
    if (qt) {
        appendText(hdlr, "mhlr");
        appendText(hdlr, "tmcd");
        appendZeros(hdlr, 12);
        appendUInt8(hdlr, 15);
        appendText(hdlr, "TimeCodeHandler");
    } else {
        appendZeros(hdlr, 4);
        appendText(hdlr, "tmcd");
        appendZeros(hdlr, 12);
        appendText(hdlr, "TimeCodeHandler");
        appendUInt8(hdlr, 0);
    }

    Bytes dref(4, 0);
    appendUInt32BE(dref, 1);
    appendUInt32BE(dref, 12);
    appendText(dref, "url ");
    appendUInt32BE(dref, 1);

    Bytes stsd(4, 0);
    appendUInt32BE(stsd, 1);
    appendUInt32BE(stsd, 36);
    appendText(stsd, "tmcd");
    appendZeros(stsd, 6);
    appendUInt16BE(stsd, 1);
    appendUInt32BE(stsd, 0);
    appendUInt32BE(stsd, 2 + (dropFrame ? 1 : 0));
    appendUInt32BE(stsd, timescale);
    appendUInt32BE(stsd, frameDuration);
    FrameRate rate{timescale, frameDuration};
    appendUInt8(stsd, static_cast<uint8_t>(std::min<int64_t>(rate.nominal(), 255)));
    appendZeros(stsd, 3);

    Bytes stts(4, 0);
    appendUInt32BE(stts, 1);
    appendUInt32BE(stts, 1);
    appendUInt32BE(stts, static_cast<uint32_t>(std::min<uint64_t>(mediaDuration, kMax32)));

    Bytes stsc(4, 0);
    for (uint32_t v : {1u, 1u, 1u, 1u})
        appendUInt32BE(stsc, v);

    Bytes stsz(4, 0);
    appendUInt32BE(stsz, 4);
    appendUInt32BE(stsz, 1);

    Bytes chunk(4, 0);
    appendUInt32BE(chunk, 1);
    const bool wide = static_cast<uint64_t>(sampleOffset) > kMax32;
    if (wide)
        appendUInt64BE(chunk, static_cast<uint64_t>(sampleOffset));
    else
        appendUInt32BE(chunk, static_cast<uint32_t>(sampleOffset));

    MP4Box::Ptr header;
    if (qt) {
        Bytes gmin(4, 0);
        appendUInt16BE(gmin, 0x0040);
        for (int i = 0; i < 3; ++i)
            appendUInt16BE(gmin, 0x8000);
        appendZeros(gmin, 4);
        Bytes tcmi(4, 0);
        appendUInt16BE(tcmi, 0); // font
        appendUInt16BE(tcmi, 0); // face
        appendUInt16BE(tcmi, 12);
        appendUInt16BE(tcmi, 0);
        for (int i = 0; i < 3; ++i)
            appendUInt16BE(tcmi, 0xFFFF);
        appendZeros(tcmi, 6);
        appendUInt8(tcmi, 13);
        appendText(tcmi, "Lucida Grande");
        header = MP4Box::makeContainer(
            "gmhd", {MP4Box::make("gmin", gmin), MP4Box::makeContainer("tmcd", {MP4Box::make("tcmi", tcmi)})});
    } else {
        header = MP4Box::make("nmhd", Bytes(4, 0));
    }

    auto stbl = MP4Box::makeContainer("stbl", {MP4Box::make("stsd", stsd), MP4Box::make("stts", stts),
                                               MP4Box::make("stsc", stsc), MP4Box::make("stsz", stsz),
                                               MP4Box::make(wide ? "co64" : "stco", chunk)});
    auto minf = MP4Box::makeContainer(
        "minf", {header, MP4Box::makeContainer("dinf", {MP4Box::make("dref", dref)}), stbl});
    auto mdia = MP4Box::makeContainer("mdia", {MP4Box::make("mdhd", mdhd), MP4Box::make("hdlr", hdlr), minf});
    return MP4Box::makeContainer(
        "trak", {MP4Box::make("tkhd", tkhd), MP4Box::makeContainer("edts", {MP4Box::make("elst", elst)}), mdia});
}

std::string stamp(const std::filesystem::path& given, const Timecode& timecode)
{
    // The journal knows a file by one path text: absolute and lexically normal.
    const std::filesystem::path path = normalPath(given);
    if (isNeverWritten(lowerExtension(path)))
        throw StampError("Camera raw and MXF files are never written to");
    // The stored fields are 32-bit (frame counter, time scale, frame duration)
    // and one byte (frames per second); a value that does not fit is refused
    // rather than written cut.
    const FrameRate& rate = timecode.rate;
    if (timecode.frames < 0 || static_cast<uint64_t>(timecode.frames) > kMax32 || rate.timescale < 1 ||
        static_cast<uint64_t>(rate.timescale) > kMax32 || rate.frameDuration < 1 ||
        static_cast<uint64_t>(rate.frameDuration) > kMax32 || rate.nominal() > 255)
        throw StampError("This timecode cannot be stored in a timecode track");

    // One stamp or restore at a time per file, in this and every other
    // process, held from the first read to the last journal save.
    FileLock fileLock(path);
    MovieInfo info = MovieInfo::read(path);
    if (info.fragmented)
        throw StampError("Fragmented MP4 is not supported");
    if (!info.video)
        throw StampError("No video track");
    std::optional<Clock::time_point> modified = FileTimes::modification(path);

    FileHandle handle = openForUpdating(path); // closes itself on every failure below
    if (handle.device() != fileLock.device() || handle.inode() != fileLock.inode() || handle.size() != info.fileSize)
        throw StampError("File changed while it was being read; try again");

    // An entry is reused only for the very file it was made for, as its last
    // stamp left it (its date aside); any other file at this path (or a file
    // changed since) starts a fresh entry, so restore never writes one file's
    // bytes into another.
    JournalEntry entry;
    bool known = false;
    // What the journal holds under the key this stamp saves to, for a stamp
    // that is taken back to put back.
    std::string savedKey;
    std::optional<JournalEntry> entryBefore;
    {
        JournalGuard guard;
        Journal journal = detail::loadJournalForUpdate();
        for (const auto& key : detail::candidateKeys(
                 journal, path, std::pair<uint64_t, uint64_t>(handle.device(), handle.inode()))) {
            if (detail::describes(journal.at(key), handle, /*dateCounts=*/false)) {
                entry = journal.at(key);
                entry.path = key;
                known = true;
                break;
            }
        }
        savedKey = normalPath(known ? std::filesystem::path(entry.path) : path).string();
        if (auto it = journal.find(savedKey); it != journal.end())
            entryBefore = it->second;
    }
    if (!known) {
        entry = JournalEntry{};
        entry.path = path.string();
        entry.originalSize = info.fileSize;
        entry.stampedAt = Clock::now();
        entry.originalModified = modified;
    }
    entry.device = static_cast<uint64_t>(handle.device());
    entry.inode = static_cast<uint64_t>(handle.inode());

    // A failure seen once the plan is saved is taken back whole, so that a
    // stamp reported as failed leaves the file as it was and nothing to
    // restore. Should the file not go back, the plan stays in the journal
    // and restore can still bring back the original; the user is told of the
    // first failure either way.
    Attempt attempt{info.fileSize, false, {}};
    Outcome outcome;
    try {
        outcome = info.tmcd && info.tmcdSampleOffset ? updateTrack(info, timecode, entry, handle, attempt)
                                                     : addTrack(info, timecode, entry, handle, attempt);
        handle.sync();
    } catch (...) {
        if (attempt.planSaved) {
            try {
                takeBack(attempt, handle, path, modified, savedKey, entryBefore);
            } catch (...) {
            }
        }
        throw;
    }
    if (modified)
        FileTimes::setModification(path, *modified);
    // The file as this stamp leaves it, so that restore and the next stamp
    // know it again. The entry saved before the writes already restores the
    // file, so a failure here does not make the stamp a failure.
    try {
        detail::finishStamp(entry, handle, outcome.movieOffset, outcome.movieSize);
        saveEntry(entry, entry.path);
    } catch (const std::exception&) {
    }
    try {
        closeHandle(handle);
    } catch (const std::system_error&) {
        // The data is already on disk (synced); a failing close changes nothing.
    }
    return outcome.text;
}

} // namespace kn::TimecodeWriter
