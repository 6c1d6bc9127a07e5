#pragma once

#include <atomic>
#include <filesystem>
#include <set>
#include <vector>

#include <QString>

namespace kn {

// What a drop of the dragged files and folders would add to the session, told
// while the drag hovers: new audio files (and how many of them lack a
// timecode), audio files already there, and one line per camera folder. A
// plain value, made anew for each drag; it holds no paths.
struct DropPreview {
    int audio = 0;        // WAV files not in the session yet
    int audioNoTC = 0;    // of those, files without a BWF time reference or not readable as WAV
    int alreadyAudio = 0; // WAV files already in the session
    // "CamA (12 clips)", "B (1 clip), already added": in the folders' path order.
    std::vector<QString> cameras;

    // Walks the URLs as the intake would and reads the header of every new
    // audio file. `knownAudio` and `knownFolders` are the session's audio
    // files and camera folders, taken on the main thread; the walk itself
    // may run anywhere and should not run there (it opens WAV files, one at
    // a time). Never fails. When `stop` is given and becomes true, it ends
    // soon with a partial preview that is of no use: its drag is gone.
    static DropPreview make(const std::vector<std::filesystem::path>& urls,
                            const std::set<std::filesystem::path>& knownAudio,
                            const std::set<std::filesystem::path>& knownFolders,
                            const std::atomic<bool>* stop = nullptr);

    friend bool operator==(const DropPreview&, const DropPreview&) = default;
};

} // namespace kn
