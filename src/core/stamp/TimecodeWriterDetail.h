#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/stamp/TimecodeWriter.h"

namespace kn::TimecodeWriter::detail {

// The journal for a read-modify-write (call with a JournalGuard held): an
// unreadable journal file is set aside under a dated name first, and the user
// told; when that is impossible it throws, so nothing overwrites it.
Journal loadJournalForUpdate();

// The keys of the entries that may stand for the file: the one under its
// normal path first, then those made for the same device and inode (id)
// through other paths that still name this file (a link, a relative path).
std::vector<std::string> candidateKeys(const Journal& journal, const std::filesystem::path& path,
                                       std::optional<std::pair<uint64_t, uint64_t>> id);

// Is the open file still the one the entry was made for, as its latest stamp
// left it (or, when that stamp was cut off, somewhere on the way)? Same
// device and inode, at least the original length, the size, modification
// time and content hash after the last finished stamp, and at every saved
// place only bytes the journal accounts for. A stamp passes `dateCounts`
// false: a file that was only touched (its bytes the same, only its date
// newer) is still the file the entry holds the original of, and a fresh
// entry would lose that original.
bool describes(const JournalEntry& entry, const FileHandle& handle, bool dateCounts = true);

// SHA-256 (lower-case hex) of the bytes a stamp depends on: the first and the
// last 64 KiB of the file and the movie box at [movieOffset, movieOffset +
// movieSize), each cut to the file's `size`.
std::string contentHash(const FileHandle& handle, int64_t size, int64_t movieOffset, int64_t movieSize);

// Before a stamp notes its writes: what the saved places hold now is what is
// written, and the facts of the last finished stamp no longer hold.
void beginStamp(JournalEntry& entry, const FileHandle& handle);

// Remembers in the entry what a write is about to put at the saved places it
// covers.
void noteWritten(JournalEntry& entry, int64_t offset, std::span<const uint8_t> bytes);

// After every write of a stamp reached the file (and its modification date was
// set back): the pending bytes are written, and the file's size, date and
// content hash, with its live movie box, are kept to recognise it by.
void finishStamp(JournalEntry& entry, const FileHandle& handle, int64_t movieOffset, int64_t movieSize);

// After a failed stamp was taken back, the file as it was: the journal's entry
// under `key` becomes `before` again, or goes when there was none.
void putBackEntry(const std::string& key, const std::optional<JournalEntry>& before);

} // namespace kn::TimecodeWriter::detail
