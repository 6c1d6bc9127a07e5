/*
 * Turns the raw finds of a walk into list entries. The audio files are sorted, then each gets its
 * header facts from the cache or from the file itself, and the timecode take is picked from those
 * facts. Cameras follow, named against the other folders of the same scan. Files move out of
 * `found` on the way, which ends up holding just the skipped formats and passed-over folders.
 */
#include "session/model/IntakeScan.h"

#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/media/CameraFiles.h"
#include "session/model/AudioHeader.h"
#include "session/model/FileOrder.h"
#include "modelkit/DisplayText.h"

namespace kn {

namespace {

bool stopped(const std::atomic<bool>* stop)
{
    return stop && stop->load(std::memory_order_relaxed);
}

// A dropped folder names the shoot, unless it is a camera folder itself:
// then the folder that holds it does, as it does for a dropped file.
QString shootNameFor(const std::filesystem::path& first, const DropScan& scan)
{
    std::error_code error;
    // The error overload does not throw; a path that is gone counts as a file and gives its
    // parent's name.
    const bool isFolder = std::filesystem::is_directory(first, error);
    return isFolder && !scan.clipsByFolder.count(first) ? displayName(first) : displayName(first.parent_path());
}

} // namespace

IntakeScan IntakeScan::read(const std::vector<std::filesystem::path>& given, AudioHeaderCache& headers,
                            const std::atomic<bool>* stop)
{
    IntakeScan intake;
    intake.found = scanDropped(given, stop);
    DropScan& found = intake.found;
    if (!given.empty())
        intake.shootName = shootNameFor(given.front(), found);

    // Sorted before the loop because `take` holds positions in this order.
    sortByPath(found.audio);
    intake.audio.reserve(found.audio.size());
    std::vector<AudioHeaderCache::Facts> facts;
    facts.reserve(found.audio.size());
    for (std::filesystem::path& url : found.audio) {
        if (stopped(stop))
            return intake;
        // One file open at a time, and only files never read before.
        if (std::optional<AudioHeaderCache::Facts> known = headers.find(url)) {
            // `facts` grows in step with `intake.audio`, so one index means the same file in both.
            facts.push_back(*known);
            intake.allRead = false;
        } else {
            AudioHeader header = headers.read(url);
            facts.push_back(header.recorder);
            intake.infos.emplace(url, std::move(header.info));
        }
        SessionMaster master;
        // The name is taken before the path is moved away.
        master.name = displayBytes(url.stem().native());
        master.url = std::move(url);
        intake.audio.push_back(std::move(master));
    }
    found.audio.clear();
    intake.take = pickTimecodeTake(intake.audio.size(), [&](size_t i) -> std::optional<RecorderFile> {
        if (!facts[i])
            return std::nullopt;
        return RecorderFile{intake.audio[i].url.native(), *facts[i]};
    });

    // A name is taken when another folder of this scan bears it as its own,
    // or a camera made before has it.
    std::unordered_map<std::string, int> folderNames;
    // Counted in full before naming, so a folder later in the order also claims its name.
    for (const auto& [folder, clips] : found.clipsByFolder)
        ++folderNames[folder.filename().native()];
    std::unordered_set<std::string> named;
    for (const auto* entry : foldersInOrder(found.clipsByFolder)) {
        const std::filesystem::path& folder = entry->first;
        const std::string layoutName = cameraFolderName(folder);
        Camera camera;
        camera.shownName = displayBytes(layoutName);
        camera.otherName = displayBytes(layoutName + " (" + folder.parent_path().filename().native() + ")");
        const auto sameName = folderNames.find(layoutName);
        // A folder's own name does not count against it: two folders called A001 give 2 > 1 and
        // both are taken, a single one gives 1 > 1 and is not.
        camera.takenInScan = sameName != folderNames.end() &&
                             sameName->second > (folder.filename().native() == layoutName ? 1 : 0);
        camera.camera.name =
            camera.takenInScan || named.count(camera.shownName) ? camera.otherName : camera.shownName;
        named.insert(camera.camera.name);
        camera.camera.folder = folder;
        camera.camera.clips = entry->second;
        sortByName(camera.camera.clips);
        intake.cameras.push_back(std::move(camera));
    }
    // Emptied only now, since the loop walks pointers into this map.
    found.clipsByFolder.clear();
    return intake;
}

} // namespace kn
