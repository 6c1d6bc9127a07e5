#pragma once

#include <filesystem>

namespace kn {

// The temporary folder of one sync run that holds its mixdowns:
// "dlm-mix-<UUID>" in the system's temporary folder. Made when the guard is
// made and removed, with everything in it, when the guard goes, so that no
// way out of the run (success, failure, cancellation or an unexpected
// exception) leaves it behind. Failures to make or remove it are ignored:
// a mixdown written into a folder that could not be made fails by itself.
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
};

// Removes a file or folder with everything in it; failures are ignored.
void removeTemporaryItem(const std::filesystem::path& path);

} // namespace kn
