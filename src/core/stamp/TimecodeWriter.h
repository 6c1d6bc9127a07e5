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
        // What the file holds there as far as the journal knows (as long as
        // `bytes`): what was read when the latest stamp began, or what it
        // wrote once it finished. Restore recognises the file by it.
        Bytes written;
        // What the latest stamp was about to write there; a stamp cut off
        // half-way may have left any mix of this and `written`.
        Bytes pending;
        friend bool operator==(const Restore&, const Restore&) = default;
    };

    // What the file looked like when the latest stamp had finished.
    struct Finished {
        int64_t size = 0;
        Clock::time_point modified;
        // The live movie box then (hashed with the head and the tail).
        int64_t movieOffset = 0;
        int64_t movieSize = 0;
        std::string hash; // SHA-256 of head, movie box and tail, lower-case hex
        friend bool operator==(const Finished&, const Finished&) = default;
    };

    std::string path; // absolute and lexically normal; the entry's key
    int64_t originalSize = 0;
    std::vector<Restore> restores;
    Clock::time_point stampedAt;
    std::optional<Clock::time_point> originalModified;
    // The largest length the stamps leave the file at; with `written`, what
    // restore checks before it writes.
    std::optional<int64_t> stampedSize;
    // The file's identity, so that another file put at the same path (or the
    // same file reached by another path) is told apart. Absent in entries
    // written before they were kept.
    std::optional<uint64_t> device;
    std::optional<uint64_t> inode;
    // Absent while a stamp is under way, and in older entries.
    std::optional<Finished> finished;

    friend bool operator==(const JournalEntry&, const JournalEntry&) = default;
};

using Journal = std::map<std::string, JournalEntry>;

// ---- stamping ----

// Writes the timecode into the file: "updated timecode track" or "added
// timecode track". Throws StampError, the errors of MovieInfo::read, or the
// file system's error (std::system_error). A failure after writing began is
// taken back before it is thrown: the file keeps its bytes, length and date,
// and the journal what it held for it; only when that is impossible does
// this stamp's entry stay, for restore.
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

// Serialises every read-modify-write of the journal file in this process;
// see JournalGuard for the lock across processes.
std::mutex& journalLock();

// Held around every read-modify-write of the journal: the process's journal
// lock and an advisory lock (flock) on "UndoJournal.lock" beside the journal,
// so that several running copies of the program never drop each other's
// entries. Throws the file system's error when the lock file cannot be opened.
class JournalGuard {
public:
    JournalGuard();
    ~JournalGuard();
    JournalGuard(const JournalGuard&) = delete;
    JournalGuard& operator=(const JournalGuard&) = delete;

private:
    std::unique_lock<std::mutex> lock_;
    int fd_ = -1;
};

// The entry that stands for this file: the one under its normal path, else
// one made through another path that names the same file (device and inode)
// now. A lookup only; whether the file still is the one stamped is checked on
// use.
const JournalEntry* findEntry(const Journal& journal, const std::filesystem::path& path);

// The file as its undo record would give it back, read without changing
// anything: its movie information with the entry's saved bytes in their
// places and cut to its length before the first stamp. None when the entry no
// longer stands for the file (another file at its path, or this one changed
// elsewhere since), as a stamp would judge it. Throws what MovieInfo::read
// throws.
std::optional<MovieInfo> readOriginal(const JournalEntry& entry, const std::filesystem::path& path);

// Told when an unreadable journal was set aside (the sentence for the user).
// By default the sentence goes to standard error.
void setJournalNoticeHandler(std::function<void(const std::string&)> handler);

// ---- primitives used by stamp and restore ----

FileHandle openForUpdating(const std::filesystem::path& path);
void closeHandle(FileHandle& handle);
// Saves the bytes at [offset, offset + length) into the entry, once per offset,
// and only below the entry's original size.
void recordOriginal(int64_t offset, size_t length, JournalEntry& entry, const FileHandle& handle);
// Sets stampedAt and stores the entry in the journal file under the normal
// form of `path`.
void saveEntry(JournalEntry& entry, const std::filesystem::path& path);
void writeBytes(std::span<const uint8_t> bytes, int64_t offset, FileHandle& handle);

// Puts a stamped file back to its bytes and modification time before the
// first stamp, and removes its entry.
void restore(const std::filesystem::path& path);

// The first 4 bytes of the first sample of the file's first timecode track as
// a big-endian number, read through FFmpeg; none on any failure. Blocking.
std::optional<int64_t> readStartFrame(const std::filesystem::path& path);

// ---- test seams ----

// Called just before each write into a camera file (0, 1, ...), those that
// take a failed stamp back included: lets a test stop the process at that
// point, or fail the write by throwing.
void setWriteHookForTesting(std::function<void(int writeIndex)> hook);

} // namespace kn::TimecodeWriter
