#pragma once

#include <span>

#include "core/stamp/TimecodeWriter.h"

namespace kn::TimecodeWriter::detail {

// The journal for a read-modify-write (call with the journal lock held): an
// unreadable journal file is set aside under a dated name first, and the user
// told; when that is impossible it throws, so nothing overwrites it.
Journal loadJournalForUpdate();

// Keeps what the previous stamp wrote, before a new stamp notes its writes.
void beginStamp(JournalEntry& entry);

// Remembers in the entry what a write puts at the saved places it covers.
void noteWritten(JournalEntry& entry, int64_t offset, std::span<const uint8_t> bytes);

} // namespace kn::TimecodeWriter::detail
