#pragma once

#include <chrono>
#include <filesystem>

namespace kn {

// The temporary folder of one sync run that holds its mixdowns:
// "dlm-mix-<UUID>" in the system's temporary folder, readable by this user
// alone (production sound is private). Made when the guard is made and
// removed, with everything in it, when the guard goes, so that no way out of
// the run (success, failure, cancellation or an unexpected exception) leaves
// it behind. Failures to make or remove it are ignored: a mixdown written
// into a folder that could not be made fails by itself.
//
// While the guard lives it holds a lock on the folder, which tells a later
// start of the program that the folder is in use (see removeStaleMixFolders);
// the system lets the lock go when the process ends, however it ends.
class MixFolder {
public:
    MixFolder();
    ~MixFolder();
    MixFolder(const MixFolder&) = delete;
    MixFolder& operator=(const MixFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Removes the folder now (the finish of a run does it before reporting).
    void remove();

private:
    std::filesystem::path path_;
    bool made_ = false; // by this guard: only then is it removed
    int lock_ = -1;     // the folder, open and locked; -1 when it could not be opened
};

// Removes a file or folder with everything in it; failures are ignored.
void removeTemporaryItem(const std::filesystem::path& path);

// Removes the mix folders that runs of this program left in the system's
// temporary folder when they could not remove their own (the program was
// killed, or the system went down). Only folders named as MixFolder names
// them, owned by this user, not locked by a running program and unchanged
// for `untouchedFor` (a run that has made its folder but not yet locked it
// is left alone); never a link or another user's folder. Returns how many
// it removed. Never fails.
int removeStaleMixFolders(std::chrono::seconds untouchedFor = std::chrono::minutes(1));

} // namespace kn
