// The intake: whatever the user hands the session (a shoot folder, camera
// folders, loose WAV files) becomes audio files and cameras, in the file
// manager's order, with the shoot named after its folder.

#include "session/model/SessionModel.h"

#include <exception>
#include <set>
#include <string>
#include <unordered_set>

#include "core/audio/WAVFile.h"
#include "core/io/FileUrl.h"
#include "core/media/CameraFiles.h"
#include "session/model/FileOrder.h"
#include "stamp/DisplayText.h"

namespace kn {

namespace {

// A few of the paths, for a log line that must stay one readable line.
QString somePaths(const std::vector<std::filesystem::path>& paths)
{
    constexpr size_t kShown = 3;
    QStringList shown;
    for (size_t i = 0; i < paths.size() && i < kShown; ++i)
        shown << displayPath(paths[i]);
    QString text = shown.join(QStringLiteral(", "));
    if (paths.size() > kShown)
        text += QStringLiteral(", …");
    return text;
}

QString formatName(const std::string& extension)
{
    const auto& formats = unreadableSoundFormats();
    if (const auto it = formats.find(extension); it != formats.end())
        return QString::fromStdString(it->second);
    return QString::fromStdString(extension).toUpper();
}

// A name the user sees and edits, made from bytes of a file name: one line
// of valid text (a name may hold line breaks or bytes that are not UTF-8).
std::string nameText(const std::string& bytes)
{
    return displayBytes(bytes);
}

} // namespace

void SessionModel::add(const std::vector<Path>& urls)
{
    // Every route (drop, panel, command line, hand-off) gives paths in one
    // form, so "/x/CamA" and "/x/CamA/" are the same camera folder.
    std::vector<Path> given;
    given.reserve(urls.size());
    for (const Path& url : urls)
        given.push_back(normalPath(url));

    const DropScan scan = scanDropped(given);
    logSkipped(scan);
    const OpenedWavs opened = readNewAudio(scan.audio);
    const int audioAdded = addAudio(scan.audio);
    const int camerasAdded = addCameras(scan);
    autoPickReference(opened);
    if (!given.empty())
        nameShoot(given.front(), scan);
    if (audioAdded + camerasAdded > 0)
        appendLog(QStringLiteral("Added %1 audio file(s) and %2 camera folder(s)").arg(audioAdded).arg(camerasAdded));
    else
        appendLog(QStringLiteral("Nothing new: no WAV or video files found in what was added"),
                  Issue::Severity::warning);
    invalidateResult();
}

void SessionModel::logSkipped(const DropScan& scan)
{
    // By extension in plain string order; two extensions of one format give two lines.
    for (const auto& [extension, count] : scan.skipped)
        appendLog(QStringLiteral("Skipped %1 %2 file(s): Kestrelon can't read the sound in this format yet")
                      .arg(count)
                      .arg(formatName(extension)),
                  Issue::Severity::warning);
    if (!scan.unreadableFolders.empty())
        appendLog(QStringLiteral("Skipped %1 folder(s) that could not be read: %2")
                      .arg(scan.unreadableFolders.size())
                      .arg(somePaths(scan.unreadableFolders)),
                  Issue::Severity::warning);
    if (!scan.linkedFolders.empty())
        appendLog(QStringLiteral("Skipped %1 link(s) to folders, which are not followed: %2")
                      .arg(scan.linkedFolders.size())
                      .arg(somePaths(scan.linkedFolders)),
                  Issue::Severity::warning);
}

SessionModel::OpenedWavs SessionModel::readNewAudio(const std::vector<Path>& audio)
{
    // Each new file is opened once, here: its texts are stored before the
    // list is written (so the info refresh finds nothing to read) and the
    // automatic choice of master audio reuses the open file.
    const std::set<Path> known = knownAudio();
    OpenedWavs opened;
    std::map<Path, MasterInfo> infos;
    for (const Path& url : audio) {
        if (known.count(url) || opened.count(url))
            continue;
        std::shared_ptr<const WAVFile> file;
        try {
            file = WAVFile::open(url);
        } catch (const std::exception&) {
            // Stays null: "can't read", and no part in the choice.
        }
        opened.emplace(url, file);
        // A file seen before keeps the texts read then.
        if (!masterInfo_.count(url))
            infos.emplace(url, file ? MasterInfo::of(*file) : MasterInfo::unreadable());
    }
    storeMasterInfo(infos);
    return opened;
}

int SessionModel::addAudio(const std::vector<Path>& found)
{
    std::vector<Path> audio = found;
    sortByPath(audio);
    std::set<Path> known = knownAudio();
    std::vector<SessionMaster> list = masters_;
    int added = 0;
    for (const Path& url : audio) {
        if (!known.insert(url).second)
            continue;
        SessionMaster master;
        master.url = url;
        master.name = nameText(url.stem().native());
        list.push_back(std::move(master));
        ++added;
    }
    // One write for the whole drop: the observers see the same final list as
    // after one write per file, and a drop of thousands of files does not copy
    // the list once per file.
    if (added > 0)
        setMasters(std::move(list));
    return added;
}

int SessionModel::addCameras(const DropScan& scan)
{
    if (scan.clipsByFolder.empty())
        return 0;
    std::vector<SessionCamera> list = cameras_;
    int added = 0;
    for (const auto* entry : foldersInOrder(scan.clipsByFolder)) {
        const Path& folder = entry->first;
        std::vector<Path> clips = entry->second;
        sortByName(clips);

        const auto existing = std::find_if(list.begin(), list.end(),
                                           [&](const SessionCamera& c) { return c.folder == folder; });
        if (existing != list.end()) {
            // New clips go after the ones the camera has; its order and name stay.
            std::unordered_set<std::string> held;
            for (const Path& clip : existing->clips)
                held.insert(clip.native());
            bool grew = false;
            for (const Path& clip : clips)
                if (held.insert(clip.native()).second) {
                    existing->clips.push_back(clip);
                    grew = true;
                }
            added += grew;
            continue;
        }

        // The name the card layout gives, with the folder above in brackets
        // when that name is taken here or by another folder of this drop.
        const std::string base = cameraFolderName(folder);
        const std::string shown = nameText(base);
        bool taken = std::any_of(list.begin(), list.end(), [&](const SessionCamera& c) { return c.name == shown; });
        for (const auto& [other, otherClips] : scan.clipsByFolder)
            taken = taken || (other != folder && other.filename().native() == base);
        SessionCamera camera;
        camera.name = taken ? nameText(base + " (" + folder.parent_path().filename().native() + ")") : shown;
        camera.folder = folder;
        camera.clips = std::move(clips);
        list.push_back(std::move(camera));
        ++added;
    }
    setCameras(std::move(list));
    return added;
}

void SessionModel::nameShoot(const Path& first, const DropScan& scan)
{
    if (!name_.isEmpty())
        return;
    // A dropped folder names the shoot, unless it is a camera folder itself:
    // then the folder that holds it does, as it does for a dropped file.
    std::error_code error;
    const bool isFolder = std::filesystem::is_directory(first, error);
    setName(isFolder && !scan.clipsByFolder.count(first) ? displayName(first) : displayName(first.parent_path()));
}

void SessionModel::chooseFiles()
{
    const std::optional<std::vector<Path>> chosen =
        desktop_.openPanel(QStringLiteral("Choose the shoot folder, master WAV files, or camera folders"));
    if (chosen)
        add(*chosen);
}

} // namespace kn
