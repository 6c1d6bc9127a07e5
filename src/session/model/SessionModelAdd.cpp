// The intake: whatever the user hands the session (a shoot folder, camera
// folders, loose WAV files) becomes audio files and cameras, in the file
// manager's order, with the shoot named after its folder. The file system is
// read by IntakeScan, on a worker for the window's routes; what is left here
// is work on lists, linear in what was found and what the session holds, and
// without an allocation per file, so that taking in a hundred thousand files
// holds the window up for a moment only.

#include "session/model/SessionModel.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/io/FileUrl.h"
#include "core/media/CameraFiles.h"
#include "session/model/PathIndex.h"
#include "modelkit/DisplayText.h"
#include "modelkit/PostToMain.h"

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

// Every route (drop, panel, command line, hand-off) gives paths in one form,
// so "/x/CamA" and "/x/CamA/" are the same camera folder.
std::vector<std::filesystem::path> normalPaths(const std::vector<std::filesystem::path>& urls)
{
    std::vector<std::filesystem::path> given;
    given.reserve(urls.size());
    for (const std::filesystem::path& url : urls)
        given.push_back(normalPath(url));
    return given;
}

} // namespace

void SessionModel::add(const std::vector<Path>& urls)
{
    IntakeScan intake = intakeReader_(normalPaths(urls), *headers_, nullptr);
    takeIn(intake);
}

void SessionModel::addInBackground(const std::vector<Path>& urls)
{
    PendingIntake pending;
    pending.given = normalPaths(urls);
    // What the window says it reads. One look per path handed over, as the
    // file manager that handed them has just made.
    for (const Path& path : pending.given) {
        std::error_code error;
        ++(std::filesystem::is_directory(path, error) ? pending.kinds.folders : pending.kinds.files);
    }
    intakes_.push_back(std::move(pending));
    emit takingInChanged();
    // One at a time, so that each is read against the session as the ones
    // before it left it, and they arrive in the order asked for.
    if (intakes_.size() == 1)
        startIntake();
}

SessionModel::Reading SessionModel::reading() const
{
    Reading all;
    for (const PendingIntake& intake : intakes_) {
        all.folders += intake.kinds.folders;
        all.files += intake.kinds.files;
    }
    return all;
}

void SessionModel::startIntake()
{
    const MainThreadRef<SessionModel> self = mainThreadRef(this);
    workers_.start([self, closing = closing_, headers = headers_, read = intakeReader_,
                    given = intakes_.front().given] {
        // Whatever happens, one step goes back: the intakes after this one
        // wait for it.
        std::shared_ptr<IntakeScan> intake;
        QString failure;
        try {
            intake = std::make_shared<IntakeScan>(read(given, *headers, closing.get()));
        } catch (const std::exception& e) {
            failure = displayText(e.what());
        } catch (...) {
            failure = QStringLiteral("an unknown error");
        }
        if (closing->load())
            return; // nobody is left to take it in
        postToMain(self, [given, intake = std::move(intake), failure](SessionModel& model) {
            if (!intake)
                model.appendLog(QStringLiteral("Could not read %1: %2").arg(somePaths(given), failure),
                                Issue::Severity::warning);
            model.endIntake(intake);
        });
    });
}

void SessionModel::endIntake(const std::shared_ptr<IntakeScan>& intake)
{
    intakes_.pop_front();
    if (intake) {
        try {
            takeIn(*intake);
        } catch (const std::exception& e) {
            // Out of memory with a list half taken in: the session keeps what
            // it holds, and the next intake goes on.
            appendLog(QStringLiteral("Could not take in what was added: ") + displayText(e.what()),
                      Issue::Severity::warning);
        }
    }
    if (!intakes_.empty())
        startIntake();
    emit takingInChanged();
}

void SessionModel::takeIn(IntakeScan& intake)
{
    logSkipped(intake.found);
    // Before the list is written, so the info refresh finds nothing to read.
    mergeMasterInfo(intake.infos);
    const bool hadAudio = !masters().empty();
    const int audioAdded = addAudio(intake);
    const int camerasAdded = addCameras(intake.cameras);
    // A session that had no audio now holds the scan's files alone, in the
    // scan's order: the scan has made the choice already.
    if (!hadAudio)
        markReference(intake.take);
    else
        autoPickReference();
    if (name_.isEmpty() && !intake.shootName.isEmpty())
        setName(intake.shootName);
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

void SessionModel::mergeMasterInfo(std::map<Path, MasterInfo>& infos)
{
    if (infos.empty())
        return;
    std::vector<Path> unopened;
    for (const auto& [url, info] : infos)
        if (info.isUnreadable())
            unopened.push_back(url);
    // The entries were made on the worker; they are moved in, not copied, and
    // a file seen before keeps the texts read then.
    if (masterInfo_.empty()) {
        masterInfo_.swap(infos);
    } else if (infos.size() * 16 < masterInfo_.size()) {
        masterInfo_.merge(infos);
    } else {
        // Both in one order: one pass over the two.
        auto at = masterInfo_.begin();
        while (!infos.empty()) {
            auto entry = infos.extract(infos.begin());
            while (at != masterInfo_.end() && at->first < entry.key())
                ++at;
            if (at == masterInfo_.end() || entry.key() < at->first)
                masterInfo_.insert(at, std::move(entry));
        }
    }
    for (const Path& url : unopened)
        if (masterInfo_.at(url).isUnreadable())
            unreadable_.insert(url.native());
    emit masterInfoChanged();
}

int SessionModel::addAudio(IntakeScan& intake)
{
    std::vector<SessionMaster>& found = intake.audio;
    if (found.empty())
        return 0;
    // One write for the whole drop: the observers see the same final list as
    // after one write per file. The scan names each file once, so only the
    // session's files are looked up. Lists are moved, not copied: nothing
    // looks at them before the write.
    if (masters().empty()) {
        const int added = static_cast<int>(found.size());
        writeMasters(std::move(found), intake.allRead);
        return added;
    }
    std::vector<size_t> fresh;
    {
        const PathIndex known(masters().size(), [this](size_t i) -> const Path& { return masters()[i].url; });
        for (size_t i = 0; i < found.size(); ++i)
            if (!known.contains(found[i].url))
                fresh.push_back(i);
    }
    if (fresh.empty())
        return 0;
    std::vector<SessionMaster>& own = ownMasters();
    own.reserve(own.size() + fresh.size()); // may fail, while the list is untouched
    std::vector<SessionMaster> list = std::move(own);
    for (size_t i : fresh)
        list.push_back(std::move(found[i]));
    writeMasters(std::move(list), intake.allRead);
    return static_cast<int>(fresh.size());
}

int SessionModel::addCameras(std::vector<IntakeScan::Camera>& found)
{
    if (found.empty())
        return 0;
    // The scan named the new cameras as a session without cameras would: kept
    // as they are when the session has none yet.
    if (cameras_.empty()) {
        std::vector<SessionCamera> list;
        list.reserve(found.size());
        for (IntakeScan::Camera& entry : found)
            list.push_back(std::move(entry.camera));
        setCameras(std::move(list));
        return static_cast<int>(found.size());
    }
    // May fail, while the list is untouched. Grown as push_back grows it, so
    // that cameras added one intake at a time (the harness adds one folder
    // per intake) do not move the whole list each time.
    if (const size_t needed = cameras_.size() + found.size(); needed > cameras_.capacity())
        cameras_.reserve(std::max(needed, 2 * cameras_.capacity()));
    std::vector<SessionCamera> list = std::move(cameras_);
    // A few cameras are looked for in the list itself, which holds the ones
    // added here too: an index of a list of thousands, made for each camera
    // added one at a time, would cost each of them the whole list again. More
    // go through an index of views of the list's own strings: it was
    // reserved, so they stay put.
    constexpr size_t kSearchUpTo = 8;
    const bool search = found.size() <= kSearchUpTo;
    std::unordered_map<std::string_view, size_t> byFolder;
    std::unordered_set<std::string_view> names;
    if (!search) {
        byFolder.reserve(list.size() + found.size());
        names.reserve(list.size() + found.size());
        for (size_t i = 0; i < list.size(); ++i) {
            byFolder.emplace(list[i].folder.native(), i);
            names.insert(list[i].name);
        }
    }
    const auto cameraOf = [&](const Path& folder) -> SessionCamera* {
        if (!search) {
            const auto known = byFolder.find(folder.native());
            return known == byFolder.end() ? nullptr : &list[known->second];
        }
        const auto known = std::find_if(list.begin(), list.end(), [&](const SessionCamera& c) {
            return c.folder.native() == folder.native();
        });
        return known == list.end() ? nullptr : &*known;
    };
    const auto nameTaken = [&](const std::string& name) {
        if (!search)
            return names.count(name) > 0;
        return std::any_of(list.begin(), list.end(), [&](const SessionCamera& c) { return c.name == name; });
    };
    int added = 0;
    try {
        for (IntakeScan::Camera& entry : found) {
            SessionCamera& camera = entry.camera;
            if (SessionCamera* known = cameraOf(camera.folder)) {
                added += appendNewClips(*known, camera.clips);
                continue;
            }
            // The name the card layout gives, with the folder above in
            // brackets when that name is taken here or by another folder of
            // this drop.
            camera.name = entry.takenInScan || nameTaken(entry.shownName) ? entry.otherName : entry.shownName;
            list.push_back(std::move(camera));
            if (!search) {
                names.insert(list.back().name);
                byFolder.emplace(list.back().folder.native(), list.size() - 1);
            }
            ++added;
        }
    } catch (...) {
        cameras_ = std::move(list); // out of memory: the session keeps what it had
        throw;
    }
    setCameras(std::move(list));
    return added;
}

bool SessionModel::appendNewClips(SessionCamera& camera, std::vector<Path>& clips)
{
    // New clips go after the ones the camera has; its order and name stay.
    // The scan names each clip once, so only the camera's clips are looked up.
    std::vector<size_t> fresh;
    constexpr size_t kLookUpEach = 64; // clips held times clips found, below which a plain search is quicker
    if (camera.clips.size() * clips.size() < kLookUpEach) {
        for (size_t i = 0; i < clips.size(); ++i)
            if (std::find(camera.clips.begin(), camera.clips.end(), clips[i]) == camera.clips.end())
                fresh.push_back(i);
    } else {
        const PathIndex held(camera.clips.size(), [&camera](size_t i) -> const Path& { return camera.clips[i]; });
        for (size_t i = 0; i < clips.size(); ++i)
            if (!held.contains(clips[i]))
                fresh.push_back(i);
    }
    for (size_t i : fresh)
        camera.clips.push_back(std::move(clips[i]));
    return !fresh.empty();
}

void SessionModel::chooseFiles()
{
    const std::optional<std::vector<Path>> chosen =
        desktop_.openPanel(QStringLiteral("Choose the shoot folder, master WAV files, or camera folders"));
    if (chosen)
        addInBackground(*chosen);
}

} // namespace kn
