/*
 * Holds the state of the stamp workflow, tells views of its changes and derives counts and totals
 * from the rows. Settings and log lines make a round trip: setSettings() and log() only hand over
 * to the shared objects, whose signals then reach followSettings() and keepLine(). Lookups by file
 * go through rowIndex_, which holds positions in clips_ and therefore has to be rebuilt by
 * reindexRows() whenever rows are added, removed or moved.
 */
#include "stamp/model/AppModel.h"

#include <algorithm>
#include <typeinfo>
#include <utility>

#include <QSettings>

#include "core/io/ProcessorCount.h"
#include "core/matching/Engine.h"
#include "modelkit/ActivityLog.h"
#include "modelkit/DisplayText.h"
#include "modelkit/SettingsStore.h"

namespace kn {

namespace {

// The stamp workflow's own key in the user's settings.
const QString kDryRunKey = QStringLiteral("dryRun");

// The model's own stand-ins for the desktop, named so that the ones the
// application has not replaced can be told apart.
struct NoOpenPanel {
    // An empty optional means the user cancelled, so an operation that asks an uninstalled panel
    // ends as after a Cancel.
    std::optional<std::vector<std::filesystem::path>> operator()(bool, const QString&) const { return {}; }
};
struct NoSavePanel {
    std::optional<std::filesystem::path> operator()(const QString&) const { return {}; }
};
struct NoReveal {
    void operator()(const std::filesystem::path&) const {}
};
struct OwnClock {
    AppModel::Clock::time_point operator()() const { return AppModel::Clock::now(); }
};

template <typename Stand, typename Function>
bool holds(const Function& f)
{
    return !f || f.target_type() == typeid(Stand);
}

} // namespace

std::vector<std::string> AppModel::Desktop::defaultHooks() const
{
    // A member added to Desktop must be added here too.
    static_assert(sizeof(Desktop) == 4 * sizeof(std::function<void()>));
    std::vector<std::string> names;
    if (holds<NoOpenPanel>(openPanel))
        names.push_back("openPanel");
    if (holds<NoSavePanel>(savePanel))
        names.push_back("savePanel");
    if (holds<NoReveal>(reveal))
        names.push_back("reveal");
    if (holds<OwnClock>(now))
        names.push_back("now");
    return names;
}

AppModel::AppModel(SettingsStore& settings, ActivityLog& activityLog, QObject* parent)
    : QObject(parent), store_(settings), activityLog_(activityLog), cores_(activeProcessorCount())
{
    desktop_.openPanel = NoOpenPanel();
    desktop_.savePanel = NoSavePanel();
    desktop_.reveal = NoReveal();
    // Has to be set before startedAt_ is filled below: now() calls this function, and calling an
    // empty one throws.
    desktop_.now = OwnClock();

    // Copied before the signal is connected, so that followSettings() has a previous state to
    // compare with.
    settings_ = store_.settings();
    dryRun_ = store_.values().value(kDryRunKey, false).toBool();
    startedAt_ = now();
    connect(&store_, &SettingsStore::settingsChanged, this, [this] { followSettings(); });
    connect(&activityLog_, &ActivityLog::lineWritten, this, [this](const LogLine& line) { keepLine(line); });
}

AppModel::~AppModel()
{
    // The flags are raised before joinAll(); the other way round, the join would wait for work
    // that nobody had told to stop.
    closing_->store(true);
    if (engine_)
        engine_->cancelled = true;
    // After a dropEngine() during a run, engine_ no longer leads to the engine at work. lock()
    // gives null when that engine is already gone.
    if (auto running = runEngine_.lock())
        running->cancelled = true;
    workers_.joinAll();
}

double AppModel::secondsSince(Clock::time_point start) const
{
    return std::chrono::duration<double>(now() - start).count();
}

// ---- Published fields ----

void AppModel::setShowConfirmStamp(bool show)
{
    // An unchanged value sends no signal, so a view that writes back what it has just been told
    // starts no loop. The setters down to setAnalysisQueued() keep the same rule.
    if (show == showConfirmStamp_)
        return;
    showConfirmStamp_ = show;
    emit showConfirmStampChanged();
}

void AppModel::setShowConfirmRestore(bool show)
{
    if (show == showConfirmRestore_)
        return;
    showConfirmRestore_ = show;
    emit showConfirmRestoreChanged();
}

void AppModel::setPhase(Phase phase)
{
    if (phase == phase_)
        return;
    phase_ = phase;
    emit phaseChanged();
}

void AppModel::setPhaseName(const QString& name)
{
    if (name == phaseName_)
        return;
    phaseName_ = name;
    emit phaseNameChanged();
}

void AppModel::setProgress(double progress)
{
    if (progress == progress_)
        return;
    progress_ = progress;
    emit progressChanged();
}

void AppModel::setEta(std::optional<double> eta)
{
    // Two empty values compare equal, so clearing an empty estimate is silent, while going from
    // none to 0 seconds is a change.
    if (eta == eta_)
        return;
    eta_ = eta;
    emit etaChanged();
}

void AppModel::setElapsed(double elapsed)
{
    if (elapsed == elapsed_)
        return;
    elapsed_ = elapsed;
    emit elapsedChanged();
}

void AppModel::setStale(bool stale)
{
    if (stale == stale_)
        return;
    stale_ = stale;
    emit staleChanged();
}

void AppModel::setAnalysisCancelled(bool cancelled)
{
    if (cancelled == analysisCancelled_)
        return;
    analysisCancelled_ = cancelled;
    emit analysisCancelledChanged();
}

void AppModel::setAnalysisQueued(bool queued)
{
    if (queued == analysisQueued_)
        return;
    analysisQueued_ = queued;
    emit analysisQueuedChanged();
}

void AppModel::setSegments(std::vector<SegmentSummary> segments)
{
    // Unlike the setters above, this one and setMasterIssues() signal on every call, even when the
    // new list equals the old one.
    segments_ = std::move(segments);
    emit segmentsChanged();
}

void AppModel::setMasterIssues(std::vector<Issue> issues)
{
    masterIssues_ = std::move(issues);
    emit masterIssuesChanged();
}

void AppModel::dropEngine()
{
    // Engine and key go together: a key left behind would describe master audio that no kept
    // engine holds.
    engine_.reset();
    engineKey_.clear();
}

// ---- Settings ----

const StampSettings& AppModel::settings() const
{
    return store_.settings();
}

void AppModel::setSettings(const StampSettings& settings)
{
    store_.setSettings(settings);
}

void AppModel::followSettings()
{
    // The new settings are stored before anything is emitted, so a slot that changes them again is
    // compared with the latest state.
    const StampSettings previous = std::exchange(settings_, store_.settings());
    if (settings_ == previous)
        return;
    emit settingsChanged();
    // Without rows or in the idle phase there are no results to outdate. Every other phase counts,
    // so a change made while an analysis runs also marks its results stale.
    if (clips_.empty() || phase_ == Phase::idle)
        return;
    setStale(true);
}

void AppModel::setDryRun(bool on)
{
    // Written before the comparison, so that choosing the default explicitly still puts the key
    // into the store.
    store_.values().setValue(kDryRunKey, on);
    if (on == dryRun_)
        return;
    dryRun_ = on;
    emit dryRunChanged();
}

// ---- Derived values ----

bool AppModel::isBusy() const
{
    return phase_ == Phase::scanning || phase_ == Phase::analyzing || phase_ == Phase::stamping;
}

int64_t AppModel::readyClips() const
{
    return std::count_if(clips_.begin(), clips_.end(),
                         [](const ClipResult& c) { return c.selected && c.status == ClipResult::Status::matched; });
}

std::vector<ClipResult> AppModel::clipsNeedingAttention() const
{
    std::vector<ClipResult> out;
    std::copy_if(clips_.begin(), clips_.end(), std::back_inserter(out),
                 [](const ClipResult& c) { return c.needsAttention(); });
    return out;
}

int64_t AppModel::stampedClips() const
{
    return std::count_if(clips_.begin(), clips_.end(),
                         [](const ClipResult& c) { return c.status == ClipResult::Status::stamped; });
}

int64_t AppModel::restorableClips() const
{
    return std::count_if(clips_.begin(), clips_.end(), [](const ClipResult& c) { return c.hasUndo; });
}

double AppModel::masterSeconds() const
{
    double total = 0;
    for (const SegmentSummary& s : segments_)
        total += s.duration;
    return total;
}

double AppModel::footageSeconds() const
{
    double total = 0;
    for (const ClipResult& c : clips_)
        total += c.duration;
    return total;
}

// The test for an empty list is needed, as 0 unreadable files out of 0 would otherwise count as
// unreadable audio.
bool AppModel::isMasterAudioUnreadable() const
{
    // The summary of every file's header is in (the phase has left scanning)
    // and holds not one stretch of audio.
    return !masterURLs_.empty() && unreadableMasterFiles() == masterURLs_.size();
}

size_t AppModel::unreadableMasterFiles() const
{
    if (phase_ == Phase::scanning)
        return 0;
    // Every file whose header was read is in a take, and every take in a stretch.
    int64_t read = 0;
    for (const SegmentSummary& s : segments_)
        read += s.files;
    const auto listed = static_cast<int64_t>(masterURLs_.size());
    // With 5 files listed and stretches of 3 and 1 files, 1 is unreadable. If the stretches count
    // more files than are listed, the result is 0 rather than a negative number wrapped to a huge
    // size_t.
    return read < listed ? static_cast<size_t>(listed - read) : 0;
}

bool AppModel::hasResults() const
{
    // Rows that are merely waiting or failed, without a proposed timecode, do not count as
    // results.
    return std::any_of(clips_.begin(), clips_.end(), [](const ClipResult& c) {
        return c.proposed || c.status == ClipResult::Status::low || c.status == ClipResult::Status::noMatch;
    });
}

FrameRate AppModel::dominantFrameRate() const
{
    // Few distinct rates: a short list beats a hash map. The first rate seen
    // wins a tie.
    std::vector<std::pair<FrameRate, int64_t>> counts;
    for (const ClipResult& c : clips_) {
        if (!c.rate)
            continue;
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& e) { return e.first == *c.rate; });
        if (it == counts.end())
            counts.emplace_back(*c.rate, 1);
        else
            ++it->second;
    }
    if (counts.empty())
        return FrameRate{25, 1};
    // max_element returns the first of equal maxima, and counts is in order of appearance: clips
    // at 25, 24, 24 and 25 fps give two each, and 25 wins.
    auto best = std::max_element(counts.begin(), counts.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    return best->first;
}

// ---- The log ----

std::filesystem::path AppModel::activityLogURL()
{
    return activityLog_.fileURL();
}

void AppModel::log(const QString& text, Issue::Severity level)
{
    LogLine line;
    line.time = now();
    line.text = displayText(text);
    line.level = level;
    activityLog_.write(line); // comes back through keepLine
}

void AppModel::keepLine(const LogLine& line)
{
    log_.push_back(line);
    // Trimmed before the signal, so a slot never sees more than kLogLimit lines.
    while (log_.size() > kLogLimit)
        log_.pop_front();
    emit logChanged();
}

// ---- Rows ----

int AppModel::rowOf(const std::filesystem::path& url) const
{
    // Gives -1 for a file without a row. This must be checked before the result goes to
    // replaceRow(), which uses it as an index unchecked.
    auto it = rowIndex_.find(url.native());
    return it == rowIndex_.end() ? -1 : static_cast<int>(it->second);
}

void AppModel::reindexRows()
{
    rowIndex_.clear();
    rowIndex_.reserve(clips_.size());
    for (size_t i = 0; i < clips_.size(); ++i)
        rowIndex_.emplace(clips_[i].id.native(), i); // the first row of a file wins
}

void AppModel::replaceRow(int row, const ClipResult& result)
{
    // An equal row is not announced, which spares the views a redraw. The index is not rebuilt
    // here, so `result` must carry the same id as the row it replaces.
    if (clips_[static_cast<size_t>(row)] == result)
        return;
    clips_[static_cast<size_t>(row)] = result;
    emit clipChanged(row);
    emit clipsChanged();
}

void AppModel::rowsChanged()
{
    // The index is rebuilt before the signal, so a slot that leads back to a lookup by file finds
    // the new positions.
    reindexRows();
    emit clipsChanged();
}

} // namespace kn
