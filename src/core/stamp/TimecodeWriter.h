#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/io/FileHandle.h"
#include "core/media/MP4Box.h"
#include "core/media/MovieInfo.h"
#include "core/timecode/Timecode.h"

// Writes a start timecode into MP4/MOV camera files in place, keeps the undo
// journal that makes every such write reversible, reads the result back and
// restores files.
namespace kn::TimecodeWriter {

using Clock = std::chrono::system_clock;

// The undo record of one stamped file.
struct JournalEntry {
    // One saved byte range.
    struct Restore {
        int64_t offset = 0;
        Bytes bytes;   // what stood there before the first stamp
        // What the latest stamp puts there, and what the one before it did (as
        // long as `bytes`): restore recognises the file by them, also when the
        // latest stamp was cut off half-way.
        Bytes written;
        Bytes writtenBefore;
        friend bool operator==(const Restore&, const Restore&) = default;
    };

    std::string path;
    int64_t originalSize = 0;
    std::vector<Restore> restores;
    Clock::time_point stampedAt;
    std::optional<Clock::time_point> originalModified;
    // The largest length the stamps leave the file at; with `written`, what
    // restore checks before it writes.
    std::optional<int64_t> stampedSize;

    friend bool operator==(const JournalEntry&, const JournalEntry&) = default;
};

using Journal = std::map<std::string, JournalEntry>;

// ---- stamping ----

// Writes the timecode into the file: "updated timecode track" or "added
// timecode track". Throws StampError, the errors of MovieInfo::read, or the
// file system's error (std::system_error).
std::string stamp(const std::filesystem::path& path, const Timecode& timecode);

// The ID for a new track of this movie box (may be 2^32 in a full movie).
uint64_t nextTrackID(const MP4Box& moov);

// The new timecode track's box tree.
MP4Box::Ptr makeTimecodeTrack(const MovieInfo& info, uint32_t trackID, int64_t sampleOffset, uint32_t timescale,
                              uint32_t frameDuration, bool dropFrame);

// ---- the journal ----

// "UndoJournal.json" in the application-support folder; creates the folder.
std::filesystem::path journalURL();

// The journal; empty when the file is missing, unreadable or undecodable.
// Changes nothing, so a reader may call it without the lock.
Journal loadJournal();

// Replaces the journal file durably and atomically.
void saveJournal(const Journal& journal);

// Serialises every read-modify-write of the journal file in this process.
std::mutex& journalLock();

// Told when an unreadable journal was set aside (the sentence for the user).
// By default the sentence goes to standard error.
void setJournalNoticeHandler(std::function<void(const std::string&)> handler);

// ---- primitives used by stamp and restore ----

FileHandle openForUpdating(const std::filesystem::path& path);
void closeHandle(FileHandle& handle);
// Saves the bytes at [offset, offset + length) into the entry, once per offset,
// and only below the entry's original size.
void recordOriginal(int64_t offset, size_t length, JournalEntry& entry, const FileHandle& handle);
// Sets stampedAt and stores the entry in the journal file under `path`.
void saveEntry(JournalEntry& entry, const std::filesystem::path& path);
void writeBytes(std::span<const uint8_t> bytes, int64_t offset, FileHandle& handle);

// Puts a stamped file back to its bytes and modification time before the
// first stamp, and removes its entry.
void restore(const std::filesystem::path& path);

// The first 4 bytes of the first sample of the file's first timecode track as
// a big-endian number, read through FFmpeg; none on any failure. Blocking.
std::optional<int64_t> readStartFrame(const std::filesystem::path& path);

// ---- test seams ----

// Called just before each write into a camera file (0, 1, ...): lets a test
// stop the process at that point.
void setWriteHookForTesting(std::function<void(int writeIndex)> hook);

} // namespace kn::TimecodeWriter
