#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <QObject>
#include <QString>

#include "core/audio/Issue.h"
#include "core/matching/ClipResult.h"
#include "core/matching/StampSettings.h"
#include "core/timecode/FrameRate.h"
#include "modelkit/LogLine.h"
#include "modelkit/WorkerThreads.h"
#include "stamp/model/SegmentSummary.h"

namespace kn {

class ActivityLog;
class AnalysisOutcome;
class Engine;
class SettingsStore;

// The view model of the "Stamp Files" workflow: the master audio files and
// their summaries, the camera clips and their result rows, where the workflow
// stands, the log, and every operation the user starts there (adding files,
// analysis, selection, stamping, restore, the report). The matching settings
// and the activity log are the program's shared ones, handed in; the model's
// log shows every line of the activity log, the other workflow's too.
//
// Lives on the main thread: every field is read and written there, every
// operation is called there, and each published field announces its change
// with its own signal after the change. Reading headers, probing, analysing
// and stamping run on worker threads the model owns; their results come back
// as queued steps on the main thread, dropped when the model is gone. The
// destructor stops the analysis and the probing and waits for every worker
// (a stamping run is let finish, so no file is left half done).
//
// What it asks of the desktop (open and save panels, the file manager) and
// the clock goes through the replaceable functions of desktop(); the
// application installs the real panels, tests their own answers.
class AppModel : public QObject {
    Q_OBJECT

public:
    using Clock = std::chrono::system_clock;

    enum class Phase { idle, scanning, analyzing, analyzed, stamping, done };

    // Everything the model asks of the desktop. Every member is set; the
    // defaults cancel both panels, reveal nothing and read the system clock.
    struct Desktop {
        // The modal open panel: several files and folders may be chosen; the
        // message says what to choose. None when the user cancels. (Qt's file
        // dialog takes files or folders, not both: how the application's
        // panel offers both is its own affair; the model needs only the paths.)
        std::function<std::optional<std::vector<std::filesystem::path>>(bool forMaster, const QString& message)>
            openPanel;
        // The modal save panel for a comma-separated text file, offering the
        // proposed name. None when the user cancels.
        std::function<std::optional<std::filesystem::path>(const QString& proposedName)> savePanel;
        // Shows the file selected in a file manager window.
        std::function<void(const std::filesystem::path& file)> reveal;
        // The wall clock: log times, elapsed times, the report's name.
        std::function<Clock::time_point()> now;

        // The members that still hold the model's own stand-ins (or nothing):
        // what the application has not put in place.
        std::vector<std::string> defaultHooks() const;
    };

    // The in-memory log keeps the newest lines only; the file keeps all.
    static constexpr size_t kLogLimit = 2000;

    // Both shared objects outlive the model.
    AppModel(SettingsStore& settings, ActivityLog& activityLog, QObject* parent = nullptr);
    ~AppModel() override;
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    Desktop& desktop() { return desktop_; }

    // ---- Published fields (each with its fooChanged signal) ----

    // Master audio files, sorted by path in the file manager's order.
    const std::vector<std::filesystem::path>& masterURLs() const { return masterURLs_; }
    // Camera clips in the order they were added.
    const std::vector<std::filesystem::path>& clipURLs() const { return clipURLs_; }
    // One row per clip, identified by its file (ClipResult::id). clipsChanged
    // follows every change; clipChanged(row) comes first when exactly one row
    // was replaced in place, so a table can redraw that row alone.
    const std::vector<ClipResult>& clips() const { return clips_; }
    const std::vector<SegmentSummary>& segments() const { return segments_; }
    const std::vector<Issue>& masterIssues() const { return masterIssues_; }
    Phase phase() const { return phase_; }
    // "Reading master audio headers", "Writing timecode" or the engine's step.
    const QString& phaseName() const { return phaseName_; }
    double progress() const { return progress_; }   // 0 to 1
    std::optional<double> eta() const { return eta_; } // seconds left of the analysis
    double elapsed() const { return elapsed_; }     // seconds since the run started
    // Oldest first, at most kLogLimit lines.
    const std::deque<LogLine>& log() const { return log_; }
    // The settings changed after the results were computed.
    bool stale() const { return stale_; }
    // The last analysis was stopped by Cancel before every clip had its
    // verdict; false again once the next one starts or the results are
    // invalidated.
    bool analysisCancelled() const { return analysisCancelled_; }
    bool showConfirmStamp() const { return showConfirmStamp_; }
    void setShowConfirmStamp(bool show);
    bool showConfirmRestore() const { return showConfirmRestore_; }
    void setShowConfirmRestore(bool show);

    // The matching settings of both workflows (the shared store's); a real
    // change after results were computed makes them stale, whoever made it.
    const StampSettings& settings() const;
    void setSettings(const StampSettings& settings);
    SettingsStore& settingsStore() { return store_; }
    // The dry-run switch, stored under "dryRun": when on, nothing is stamped.
    bool dryRun() const { return dryRun_; }
    void setDryRun(bool on);

    // ---- Not published ----

    // The engine kept between analyses with the master audio it has read.
    const std::shared_ptr<Engine>& engine() const { return engine_; }
    const std::string& engineKey() const { return engineKey_; }
    Clock::time_point startedAt() const { return startedAt_; }
    int cores() const { return cores_; }

    // ---- Derived values (computed on every call) ----

    bool isBusy() const;
    int64_t readyClips() const;
    std::vector<ClipResult> clipsNeedingAttention() const;
    int64_t stampedClips() const;
    int64_t restorableClips() const;
    double masterSeconds() const;
    double footageSeconds() const;
    bool hasResults() const;
    // Master files were added and every one was tried, and none gave any
    // audio: there is nothing to match against, just as without master files,
    // so Analyse waits (the master card and the findings say why).
    bool isMasterAudioUnreadable() const;
    // Master files whose header could not be read (each listed among the
    // master findings): those in no stretch of master audio, once every file
    // was tried; 0 while the headers are being read.
    size_t unreadableMasterFiles() const;
    // Clips added whose probe has not reported yet: their rows have no facts
    // (rate, length, sound) to analyse with. probingChanged follows both.
    bool isProbing() const { return probeRuns_ > 0; }
    // How many of the added clips still wait for their probe.
    size_t clipsBeingRead() const { return awaitingProbe_.size(); }
    // Analyse was pressed while clips were being read: the analysis starts
    // when the last probe has reported, unless Cancel ends the wait.
    bool isAnalysisQueued() const { return analysisQueued_; }
    // Busy, or an analysis waits to start: what holds the window on this
    // workflow (the workflow switch).
    bool isBusyOrQueued() const { return isBusy() || analysisQueued_; }
    // The most common clip frame rate; 25 fps when no row has one.
    FrameRate dominantFrameRate() const;

    // ---- The log ----

    // Appends a line to the activity log, and so to this log. Line breaks in
    // the text are shown as symbols, so one call is always one line. Never fails.
    void log(const QString& text, Issue::Severity level = Issue::Severity::info);
    // "activity.log" in the Logs folder, which is created on the first call.
    std::filesystem::path activityLogURL();

    // ---- Adding files ----

    // Sorts files and folders into master audio (WAV, BWF) and camera clips,
    // adds the new ones, reads the master headers and probes the clips. What
    // arrives while an analysis or a stamping run is under way is added when
    // that run has finished; clips alone that arrived during an analysis then
    // join as waiting rows beside its results, which stay (new master audio
    // still invalidates them).
    void add(const std::vector<std::filesystem::path>& urls, bool toMaster);
    // The open panel; the chosen files go to add().
    void chooseFiles(bool forMaster);
    void clearMasters();
    // The clip zone's Clear: no clips, no rows; the engine stays.
    void clearClips();
    // Rows back to waiting after the set of files changed.
    void invalidate(bool resetEngine);

    // ---- Analysis ----

    // Starts an analysis of every clip. While clips are still being probed it
    // waits for them (their rows have nothing to match with yet) and starts
    // when the last probe has reported. Refuses, silently, without master
    // audio it can read, without clips and while busy.
    void analyze();
    // The action bar's Cancel: stops the running analysis at the engine's
    // next check and logs it. The analysis then finishes with what it has,
    // and its closing line says it was cancelled and how many clips it
    // analysed. An analysis waiting for the probes does not start at all.
    // A Cancel that comes once the run has handed over its last verdict (or
    // has returned, or has finished) is too late: it stops nothing and says
    // nothing, so the card, the log and the bar all tell of a finished run.
    void cancel();
    // The text that decides whether the kept engine can analyse again:
    // master paths joined by "|", channel mode, window length, LTC switch.
    static std::string makeEngineKey(const std::vector<std::filesystem::path>& masterURLs,
                                      const StampSettings& settings);

    // Steps of a run, on the main thread (the analysis calls them through
    // its queued callbacks).
    void updateProgress(const QString& step, double fraction);
    void replaceClip(const ClipResult& result);
    void setClipProgress(const std::filesystem::path& url, double fraction);

    // ---- Selection, stamping, restore, report ----

    void toggleSelected(const std::filesystem::path& url);
    void selectAllReady(bool selected);
    // Writes the proposed timecode into the chosen files. Refuses, silently,
    // when nothing is chosen, in a dry run, while busy and while the results
    // are stale.
    void stamp();
    void restoreOriginals();
    void exportReport();

    // ---- Test seam ----

    // Called on the header task's thread with the read's number (1, 2, ...)
    // just before its summary is handed to the main thread.
    void setHeaderReadHookForTesting(std::function<void(uint64_t readNumber)> hook)
    {
        headerReadHook_ = std::move(hook);
    }
    // Called on a probe worker's thread before each clip is probed. A hook
    // that throws stands for a probe that failed outright.
    void setProbeHookForTesting(std::function<void(const std::filesystem::path& clip)> hook)
    {
        probeHook_ = std::move(hook);
    }
    // Called on the analysis worker's thread after each clip's verdict has
    // been handed to the main thread, before the worker goes on; set before
    // the analysis starts.
    void setClipVerdictHookForTesting(std::function<void(const ClipResult& clip)> hook)
    {
        clipVerdictHook_ = std::move(hook);
    }
    // Moments of an analysis run on its worker's thread: before the engine
    // runs, and once it has returned and whether the run was cancelled is
    // settled, just before its results are handed to the main thread.
    enum class RunMoment { starting, ended };
    // Called at each moment of every analysis run; set before the analysis starts.
    void setRunHookForTesting(std::function<void(RunMoment)> hook) { runHook_ = std::move(hook); }

Q_SIGNALS:
    void masterURLsChanged();
    void clipURLsChanged();
    void clipsChanged();
    void clipChanged(int row);
    void segmentsChanged();
    void masterIssuesChanged();
    void phaseChanged();
    void phaseNameChanged();
    void progressChanged();
    void etaChanged();
    void elapsedChanged();
    void logChanged();
    void staleChanged();
    void analysisCancelledChanged();
    void showConfirmStampChanged();
    void showConfirmRestoreChanged();
    void settingsChanged();
    void dryRunChanged();
    void analysisQueuedChanged();
    void probingChanged();

private:
    // What an analysis run got through, for its closing line.
    struct RunTally {
        bool cancelled = false; // as AnalysisOutcome settled it
        size_t toAnalyse = 0; // rows the engine was to match (a failed probe is not)
        size_t analysed = 0;  // of those, rows that came back with a verdict
    };

    // Files that arrived during an analysis or a stamping run.
    struct PendingAdd {
        std::vector<std::filesystem::path> urls;
        bool toMaster = false;
        bool duringAnalysis = false; // else during a stamping run
    };

    Clock::time_point now() const { return desktop_.now(); }
    double secondsSince(Clock::time_point start) const;

    void setPhase(Phase phase);
    void setPhaseName(const QString& name);
    void setProgress(double progress);
    void setEta(std::optional<double> eta);
    void setElapsed(double elapsed);
    void setStale(bool stale);
    void setAnalysisCancelled(bool cancelled);
    void setAnalysisQueued(bool queued);
    void setSegments(std::vector<SegmentSummary> segments);
    void setMasterIssues(std::vector<Issue> issues);
    void dropEngine();

    // The stale rule, after the shared settings changed.
    void followSettings();
    // Every line of the activity log, this workflow's and the other's.
    void keepLine(const LogLine& line);

    // Rows by file.
    int rowOf(const std::filesystem::path& url) const;
    void reindexRows();
    void replaceRow(int row, const ClipResult& result);
    void rowsChanged();

    // Adding.
    void scanURL(const std::filesystem::path& url, std::vector<std::filesystem::path>& wavs,
                 std::vector<std::filesystem::path>& clips) const;
    void sortMasters();
    void readMasterHeaders();
    void applyMasterSummary(uint64_t readNumber, size_t filesRead, std::vector<SegmentSummary> summaries,
                            std::vector<Issue> issues);
    void addFiles(const std::vector<std::filesystem::path>& urls, bool toMaster, bool keepResults);
    void addClipRows(const std::vector<std::filesystem::path>& urls);
    void applyProbedClip(const ClipResult& result);
    void finishProbing(size_t count);
    void addPending();
    void startQueuedAnalysis();
    // Whether a new analysis puts the row back to waiting: everything but a
    // failure of the file's own probe (no sound, not a movie), which no
    // analysis can mend.
    bool isResetByAnalysis(const ClipResult& row) const;

    // Analysis and stamping.
    void finishAnalysis(const std::vector<ClipResult>& results, std::vector<SegmentSummary> summaries,
                        std::vector<Issue> issues, const RunTally& tally);
    void applyStampResult(const ClipResult& row, const std::string& line);
    void finishStamping(const std::vector<ClipResult>& chosen);
    // Reads the file's timecode into its row; a file `restored` carries the
    // one from before our stamps again.
    void refreshExistingTC(const std::filesystem::path& url, bool restored);

    Desktop desktop_;
    SettingsStore& store_;
    ActivityLog& activityLog_;

    std::vector<std::filesystem::path> masterURLs_;
    std::vector<std::filesystem::path> clipURLs_;
    std::vector<ClipResult> clips_;
    std::unordered_map<std::string, size_t> rowIndex_; // path -> first row with it
    std::vector<SegmentSummary> segments_;
    std::vector<Issue> masterIssues_;
    Phase phase_ = Phase::idle;
    QString phaseName_;
    double progress_ = 0;
    std::optional<double> eta_;
    double elapsed_ = 0;
    std::deque<LogLine> log_;
    bool stale_ = false;
    bool analysisCancelled_ = false;
    bool showConfirmStamp_ = false;
    bool showConfirmRestore_ = false;
    // The settings as this model last saw them, to tell a real change.
    StampSettings settings_;
    bool dryRun_ = false;

    std::shared_ptr<Engine> engine_;
    std::string engineKey_;
    // The engine of the analysis running now (the kept one may be dropped
    // meanwhile); the destructor stops it.
    std::weak_ptr<Engine> runEngine_;
    // Whether the last analysis was cancelled or finished, which a Cancel
    // asks; none before the first.
    std::shared_ptr<AnalysisOutcome> outcome_;
    Clock::time_point startedAt_;
    const int cores_;

    // The newest header read started; an older summary arriving later is stale.
    uint64_t headerReads_ = 0;
    std::function<void(uint64_t)> headerReadHook_;
    std::function<void(const std::filesystem::path&)> probeHook_;
    std::function<void(const ClipResult&)> clipVerdictHook_;
    std::function<void(RunMoment)> runHook_;
    std::vector<PendingAdd> pending_;
    // Probe runs under way, the probe results each file still waits for, and
    // the files whose own probe failed.
    size_t probeRuns_ = 0;
    std::unordered_map<std::string, int> awaitingProbe_;
    std::unordered_set<std::string> probeFailed_;
    // An analysis asked for while clips were being probed, to start when the
    // last probe has reported.
    bool analysisQueued_ = false;
    // The running stamping run: files reported so far and files chosen.
    int64_t stampDone_ = 0;
    int64_t stampTotal_ = 0;
    // Set when the model goes away: probing stops between files.
    std::shared_ptr<std::atomic<bool>> closing_ = std::make_shared<std::atomic<bool>>(false);
    // Declared last, so its destructor joins the workers before anything
    // above is destroyed.
    WorkerThreads workers_;
};

} // namespace kn
