#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "core/StampError.h"

namespace kn {

// Replaces `target` with `bytes` so that a reader (another process, or the
// user after a crash or power cut) sees either the old file or the whole new
// one, never a part: the bytes go to a fresh file in the same folder, are
// flushed to the disk, and that file is renamed over the target; the folder
// is flushed too. The new file gets the usual permissions for new files
// (0666 less the umask). A link at `target` is replaced, not followed.
//
// The fresh file's name is short and the same length whatever the target's
// (".kn-" + 16 hex digits + ".tmp"), so a target whose name is as long as the
// system allows can be written too.
//
// Throws a StampError naming the file and the system's reason; the temporary
// file is removed and `target` is untouched then. Any thread.
void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// One file of a set written together.
struct FileContent {
    std::filesystem::path target;
    std::string_view bytes;
};

// A failure of writeFilesAtomically: the sentence for the user, and how many
// of the targets (the first ones, in order) were replaced before it.
class AtomicWriteError : public StampError {
public:
    AtomicWriteError(const std::string& message, size_t replaced) : StampError(message), replaced_(replaced) {}
    size_t replaced() const { return replaced_; }

private:
    size_t replaced_;
};

// Replaces several files as one: every new file is written and flushed
// beside its target first (a target that is a folder is refused before
// that), and only when all of them are there are they put in place, in the
// given order, one right after the other. When one cannot be put in place
// (no permission to replace it, a name too long), the ones before it are put
// back as they were, so every target is as it was. Each old file is exchanged
// with its new one and waits, locked, under the temporary name until the set
// is done; a file system that cannot exchange two files (exFAT, some network
// shares) gets a plain rename, which cannot be undone: only then, or when the
// program dies between two renames, are the first targets left new and the
// others old; AtomicWriteError::replaced() says how many stayed replaced.
// Temporary files are removed on every failure. Any thread.
void writeFilesAtomically(const std::vector<FileContent>& files);

// Removes the temporary files of writes of this program that never finished
// (the program was killed) from `folder`: regular files of this user named as
// writeFileAtomically names them, unchanged for some seconds and not locked.
// A write keeps its temporary file locked until the rename, so a save running
// at the same time in another process (the harness, a script) keeps its own.
// Nothing else is touched; errors are ignored.
void removeUnfinishedWrites(const std::filesystem::path& folder);

// ---- test seam ----

// The renames of writeFilesAtomically: an old file exchanged with the new
// one, a new file where there was none, a plain rename where the file system
// cannot exchange, and an old file put back.
enum class RenameStep { exchange, create, replace, putBack };

// Called before each rename of writeFilesAtomically with the target and the
// step: a result other than 0 fails that rename with that errno. Lets a test
// fail one rename, stand for a file system that cannot exchange two files, or
// look at the folder between two renames. An empty function ends it.
void setRenameHookForTesting(std::function<int(const std::filesystem::path& target, RenameStep step)> hook);

} // namespace kn
