// Adding master audio and camera clips: sorting what was given, reading the
// master headers into summaries, adding and probing clip rows, invalidating
// earlier results.

#include "stamp/model/AppModel.h"

#include <algorithm>
#include <unordered_set>

#include "core/audio/MasterTimeline.h"
#include "core/io/BoundedGroup.h"
#include "core/io/FileName.h"
#include "core/io/FileUrl.h"
#include "core/matching/Engine.h"
#include "core/media/CameraFiles.h"
#include "core/media/MXFFile.h"
#include "core/r3d/R3DFile.h"
#include "core/text/NaturalOrder.h"
#include "core/timecode/Timecode.h"
#include "modelkit/DisplayText.h"
#include "modelkit/PostToMain.h"

namespace kn {

namespace {

enum class FileKind { skipped, wav, clip };

bool isHiddenName(const std::filesystem::path& path)
{
    // Also the "._" companions some file systems keep beside every file.
    const std::string name = path.filename().native();
    return !name.empty() && name.front() == '.';
}

// The kind of one file by its name and place alone (nothing is read).
FileKind kindOf(const std::filesystem::path& file)
{
    if (isHiddenName(file) || isCardAudioFile(file) || isSpannedR3DContinuation(file))
        return FileKind::skipped;
    const std::string extension = lowerExtension(file);
    if (wavExtensions().count(extension))
        return FileKind::wav;
    if (videoExtensions().count(extension))
        return FileKind::clip;
    return FileKind::skipped;
}

void sortInto(const std::filesystem::path& file, std::vector<std::filesystem::path>& wavs,
              std::vector<std::filesystem::path>& clips)
{
    switch (kindOf(file)) {
    case FileKind::skipped:
        break;
    case FileKind::wav:
        wavs.push_back(file);
        break;
    case FileKind::clip:
        clips.push_back(file);
        break;
    }
}

bool naturalPathLess(const std::filesystem::path& a, const std::filesystem::path& b)
{
    return text::naturalLess(a.native(), b.native());
}

} // namespace

void AppModel::add(const std::vector<std::filesystem::path>& urls, bool toMaster)
{
    // While an analysis or a stamping run uses the rows and the engine, adding
    // would reset both under it (and take Cancel away from the running engine):
    // the files wait for the run's end.
    if (phase_ == Phase::analyzing || phase_ == Phase::stamping) {
        pending_.push_back({urls, toMaster, phase_ == Phase::analyzing});
        log(phase_ == Phase::analyzing ? QStringLiteral("Analysis running: the new files are added when it has finished")
                                       : QStringLiteral("Stamping running: the new files are added when it has finished"));
        return;
    }
    addFiles(urls, toMaster, false);
}

void AppModel::addFiles(const std::vector<std::filesystem::path>& urls, bool toMaster, bool keepResults)
{
    std::vector<std::filesystem::path> wavs, clipFiles;
    for (const std::filesystem::path& url : urls)
        scanURL(normalPath(url), wavs, clipFiles);

    // New files, each once, also when a drop names a file and its folder.
    auto fresh = [](const std::vector<std::filesystem::path>& known, const std::vector<std::filesystem::path>& found) {
        std::unordered_set<std::string> seen;
        for (const auto& k : known)
            seen.insert(k.native());
        std::vector<std::filesystem::path> out;
        for (const auto& f : found)
            if (seen.insert(f.native()).second)
                out.push_back(f);
        return out;
    };
    const std::vector<std::filesystem::path> newMasters = fresh(masterURLs_, wavs);
    const std::vector<std::filesystem::path> newClips = fresh(clipURLs_, clipFiles);

    if (newMasters.empty() && newClips.empty()) {
        log(urls.empty() ? QStringLiteral("Nothing to add")
                         : QStringLiteral("No new WAV or video files found in what was dropped"),
            Issue::Severity::warning);
        return;
    }
    if (!newMasters.empty()) {
        masterURLs_.insert(masterURLs_.end(), newMasters.begin(), newMasters.end());
        sortMasters();
        emit masterURLsChanged();
        readMasterHeaders();
    }
    if (!newClips.empty()) {
        clipURLs_.insert(clipURLs_.end(), newClips.begin(), newClips.end());
        emit clipURLsChanged();
        addClipRows(newClips);
    }
    if (!newMasters.empty() && newClips.empty() && !toMaster)
        log(QStringLiteral("Those were WAV files, so they were added as master audio"));
    if (!newClips.empty() && newMasters.empty() && toMaster)
        log(QStringLiteral("Those were video files, so they were added as camera clips"));
    // Clips chosen while an analysis ran join its results as waiting rows:
    // the user waited for those results, and the other rows' matches do not
    // depend on the new clips. New master audio changes what every clip is
    // matched against, so it invalidates them all.
    if (keepResults && newMasters.empty() && hasResults()) {
        log(QStringLiteral("The results so far are kept; the new clips wait for the next analysis"));
        return;
    }
    invalidate(false);
}

void AppModel::scanURL(const std::filesystem::path& url, std::vector<std::filesystem::path>& wavs,
                       std::vector<std::filesystem::path>& clipFiles) const
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(url, error);
    if (error || !fs::exists(status))
        return;
    if (!fs::is_directory(status)) {
        sortInto(url, wavs, clipFiles);
        return;
    }
    // A folder: everything below it, without hidden files and folders. A
    // folder that cannot be read contributes nothing; the walk goes on.
    std::vector<fs::path> foundWavs, foundClips;
    fs::recursive_directory_iterator it(url, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::path& item = it->path();
        if (isHiddenName(item)) {
            if (it->is_directory(error))
                it.disable_recursion_pending();
            error.clear();
            continue;
        }
        if (it->is_directory(error)) {
            error.clear();
            continue;
        }
        error.clear();
        sortInto(item, foundWavs, foundClips);
    }
    // The order in which the file system lists a folder is arbitrary here;
    // the file manager's name order keeps a folder's clips in a stable order.
    std::stable_sort(foundClips.begin(), foundClips.end(), naturalPathLess);
    wavs.insert(wavs.end(), foundWavs.begin(), foundWavs.end());
    clipFiles.insert(clipFiles.end(), foundClips.begin(), foundClips.end());
}

void AppModel::sortMasters()
{
    std::stable_sort(masterURLs_.begin(), masterURLs_.end(), naturalPathLess);
}

void AppModel::readMasterHeaders()
{
    // Numbered, so that an older read finishing after a newer one (with fewer
    // files) cannot leave summaries of another file list behind.
    const uint64_t number = ++headerReads_;
    const std::vector<std::filesystem::path> urls = masterURLs_;
    const StampSettings settings = this->settings();
    const FrameRate rate = dominantFrameRate();
    setPhase(Phase::scanning);
    setPhaseName(QStringLiteral("Reading master audio headers"));

    const MainThreadRef<AppModel> self = mainThreadRef(this);
    const std::function<void(uint64_t)> hook = headerReadHook_;
    workers_.start([self, number, urls, settings, rate, hook] {
        MasterTimeline timeline;
        timeline.load(urls);
        timeline.setSource(settings.source, settings.useLTC, rate);
        std::vector<SegmentSummary> summaries;
        for (const auto& segment : timeline.segments)
            summaries.push_back(makeSegmentSummary(*segment, timeline, false));
        std::vector<Issue> issues = timeline.issues;
        if (hook)
            hook(number);
        postToMain(self, [number, files = urls.size(), summaries = std::move(summaries),
                          issues = std::move(issues)](AppModel& model) mutable {
            model.applyMasterSummary(number, files, std::move(summaries), std::move(issues));
        });
    });
}

void AppModel::applyMasterSummary(uint64_t readNumber, size_t filesRead, std::vector<SegmentSummary> summaries,
                                  std::vector<Issue> issues)
{
    if (readNumber < headerReads_)
        return; // a newer read of the master list is under way
    double total = 0;
    for (const SegmentSummary& s : summaries)
        total += s.duration;
    const size_t count = summaries.size();
    setSegments(std::move(summaries));
    setMasterIssues(std::move(issues));
    dropEngine();
    if (phase_ == Phase::scanning)
        setPhase(Phase::idle);
    log(QStringLiteral("Master audio: %1 file(s) → %2 continuous recording(s), %3")
            .arg(filesRead)
            .arg(count)
            .arg(QString::fromStdString(formatDuration(total))));
    for (const Issue& issue : masterIssues_)
        if (issue.severity != Issue::Severity::info)
            log(displayText(issue.title) + QStringLiteral(" — ") + displayText(issue.detail), issue.severity);
    startQueuedAnalysis();
}

void AppModel::addClipRows(const std::vector<std::filesystem::path>& urls)
{
    bool added = false;
    for (const std::filesystem::path& url : urls) {
        if (rowOf(url) >= 0)
            continue;
        clips_.emplace_back(url);
        rowIndex_.emplace(url.native(), clips_.size() - 1);
        added = true;
    }
    if (added)
        emit clipsChanged();

    // Until every probe of this run has reported, the rows lack the facts an
    // analysis needs; the run's end step below closes it.
    ++probeRuns_;
    for (const std::filesystem::path& url : urls)
        ++awaitingProbe_[url.native()];
    emit probingChanged();

    const MainThreadRef<AppModel> self = mainThreadRef(this);
    const std::shared_ptr<std::atomic<bool>> closing = closing_;
    const int cores = cores_;
    const std::function<void(const std::filesystem::path&)> hook = probeHook_;
    workers_.start([self, urls, closing, cores, hook] {
        const Engine::ClipCallback sink = [self](const ClipResult& row) {
            postToMain(self, [row](AppModel& model) { model.applyProbedClip(row); });
        };
        try {
            // The engine's probe group, stopping between files when the model goes away.
            runBounded<char>(
                urls.size(), static_cast<size_t>(std::max(4, cores)),
                [&](size_t i) {
                    if (hook)
                        hook(urls[i]);
                    Engine::probeClip(urls[i], std::nullopt, sink);
                    return char(0);
                },
                [](size_t, char&&) {}, [&] { return !closing->load(); });
        } catch (...) {
            // A probe reports its own failures; whatever else went wrong, the
            // run must still end, or an analysis would wait for it for good.
        }
        postToMain(self, [count = urls.size()](AppModel& model) { model.finishProbing(count); });
    });
}

void AppModel::applyProbedClip(const ClipResult& result)
{
    // A result counts only once per probe started for its file, and only for
    // a row that still waits for its facts: a late probe must never overwrite
    // a row an analysis has filled since.
    auto awaiting = awaitingProbe_.find(result.id.native());
    if (awaiting == awaitingProbe_.end())
        return;
    if (--awaiting->second <= 0) {
        awaitingProbe_.erase(awaiting);
        emit probingChanged();
    }
    const int row = rowOf(result.id);
    if (row < 0 || clips_[static_cast<size_t>(row)].status != ClipResult::Status::waiting)
        return;
    if (result.status == ClipResult::Status::failed)
        probeFailed_.insert(result.id.native());
    else
        probeFailed_.erase(result.id.native());
    replaceRow(row, result);
    if (result.status == ClipResult::Status::failed)
        log(displayName(result.id) + QStringLiteral(": ") + displayText(result.note), Issue::Severity::warning);
}

void AppModel::finishProbing(size_t count)
{
    log(QStringLiteral("Camera: %1 clip(s) added").arg(count));
    if (probeRuns_ > 0)
        --probeRuns_;
    if (probeRuns_ == 0)
        awaitingProbe_.clear(); // what a stopped run never delivered
    emit probingChanged();
    startQueuedAnalysis();
}

void AppModel::startQueuedAnalysis()
{
    if (!analysisQueued_ || isProbing() || isBusy())
        return;
    setAnalysisQueued(false);
    analyze();
}

void AppModel::addPending()
{
    std::vector<PendingAdd> pending;
    pending.swap(pending_);
    for (const PendingAdd& p : pending)
        addFiles(p.urls, p.toMaster, p.duringAnalysis);
}

void AppModel::invalidate(bool resetEngine)
{
    if (resetEngine)
        dropEngine();
    bool changed = false;
    for (ClipResult& row : clips_) {
        if (row.status == ClipResult::Status::failed || row.status == ClipResult::Status::stamped)
            continue;
        ClipResult reset = row;
        reset.status = ClipResult::Status::waiting;
        reset.proposed.reset();
        reset.confidence = 0;
        reset.selected = false;
        reset.note.clear();
        if (reset == row)
            continue;
        row = std::move(reset);
        changed = true;
    }
    if (changed)
        emit clipsChanged();
    if (phase_ == Phase::analyzed || phase_ == Phase::done)
        setPhase(Phase::idle);
    setStale(false);
    setAnalysisCancelled(false);
}

void AppModel::clearMasters()
{
    setAnalysisQueued(false);
    masterURLs_.clear();
    emit masterURLsChanged();
    setSegments({});
    setMasterIssues({});
    invalidate(true);
}

void AppModel::clearClips()
{
    setAnalysisQueued(false);
    probeFailed_.clear();
    clipURLs_.clear();
    emit clipURLsChanged();
    clips_.clear();
    rowsChanged();
    invalidate(false);
}

void AppModel::chooseFiles(bool forMaster)
{
    const QString message = forMaster
        ? QStringLiteral("Choose master audio WAV files (with timecode) or folders")
        : QStringLiteral("Choose camera clips or folders (e.g. the DCIM folder of an SD card)");
    if (std::optional<std::vector<std::filesystem::path>> chosen = desktop_.openPanel(forMaster, message))
        add(*chosen, forMaster);
}

} // namespace kn
