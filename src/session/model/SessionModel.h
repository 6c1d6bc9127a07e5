#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>

#include "core/Uuid.h"
#include "core/audio/Issue.h"
#include "core/text/Json.h"
#include "core/timecode/FrameRate.h"
#include "session/model/AudioHeader.h"
#include "session/model/ClockChoice.h"
#include "session/model/DropPreview.h"
#include "session/model/DropScan.h"
#include "session/model/IntakeScan.h"
#include "session/model/MasterInfo.h"
#include "session/model/SyncRun.h"
#include "session/resolve/ResolveHandoff.h"
#include "session/resolve/ResolveOutcome.h"
#include "session/resolve/ResolveRunner.h"
#include "session/sync/SessionCamera.h"
#include "session/sync/SessionMaster.h"
#include "session/sync/SessionResult.h"
#include "modelkit/LogLine.h"
#include "modelkit/WorkerThreads.h"


namespace kn {

class ActivityLog;
class SettingsStore;

// The view model of the "Synced Timeline" workflow: the audio files and
// cameras of one shoot, the user's choices about them (master audio, tracks,
// order, clock, the two switches), the current sync and its result, where the
// timeline was saved, the state of a hand-off to DaVinci Resolve, and the
// session log.
//
// Lives on the main thread: every field is read and written there, every
// operation is called there, and each published field announces its change
// with its own signal. Writing `masters` or `cameras` (also through
// setMasters/setCameras from a view, or one entry through setMaster/setCamera)
// runs their observers: the audio-file info refresh and the clock check. Every edit ends in invalidateResult, which
// leaves a running sync, and a send under way, alone.
//
// Work elsewhere: the window's intakes (addInBackground), the audio headers
// of refreshMasterInfo, the sync and the python3 runs of a send to DaVinci
// Resolve run on worker threads the model owns; their results come back as
// queued steps, dropped when the model is gone. The destructor stops the
// intakes and header reads at their next file, cancels a running sync, kills
// a send's python3, frees the last run and the result on show on a worker
// and waits for every worker. add() walks the files and reads the new WAV
// headers on the calling thread. Every audio header is read once for the
// life of the model, one file open at a time, and kept.
//
// What it asks of the desktop (open and save panels, alerts, the file
// manager) and the clock goes through desktop(); the sync through the sync
// factory; how a send reaches DaVinci Resolve through resolveRoute(). The
// application installs the real panels; tests give their own answers.
class SessionModel : public QObject {
    Q_OBJECT

public:
    using Path = std::filesystem::path;
    using Clock = std::chrono::system_clock;

    enum class Phase {
        setup,   // no current result; the user edits the session
        running, // a sync runs
        done,    // the last sync finished; result() holds its result
        failed,  // the last sync stopped; message() says why
    };

    // The outcome of the last send to DaVinci Resolve.
    struct ResolveStatus {
        QString text;
        bool ok = false;
        friend bool operator==(const ResolveStatus&, const ResolveStatus&) = default;
    };

    // A modal alert: the message, the informative text below it, and the
    // buttons in order, the first being the default one.
    struct Alert {
        QString message;
        QString informative;
        std::vector<QString> buttons;
        friend bool operator==(const Alert&, const Alert&) = default;
    };

    // Everything the model asks of the desktop. Every member is set; the
    // defaults cancel both panels and every alert (so a send never gets past
    // its confirmation), reveal nothing and read the system clock. The
    // application replaces every one of them.
    struct Desktop {
        // The modal open panel: files and folders, several at once; the
        // message says what to choose. None when the user cancels.
        std::function<std::optional<std::vector<Path>>(const QString& message)> openPanel;
        // The modal save panel for an OpenTimelineIO file: the proposed file
        // name, the folder to start in (none: the panel's own choice) and the
        // message. None when the user cancels.
        std::function<std::optional<Path>(const QString& proposedName, const std::optional<Path>& folder,
                                          const QString& message)>
            savePanel;
        // Shows the file selected in a file manager window.
        std::function<void(const Path& file)> reveal;
        // Shows the alert and returns once it is closed: the position of the
        // button chosen, or -1 when it was closed without one.
        std::function<int(const Alert& alert)> alert;
        // The wall clock: log times and the sync's elapsed time.
        std::function<Clock::time_point()> now;

        // The members that still hold the model's own stand-ins (or nothing):
        // what the application has not put in place.
        std::vector<std::string> defaultHooks() const;
    };

    // How a send reaches DaVinci Resolve. The defaults are the real ones;
    // tests point them at a Resolve of their own and shorten the wait.
    struct ResolveRoute {
        // The python3 candidates and where run folders are made. Each send
        // sets its own control.
        ResolveBridge::RunOptions run;
        // The hand-off folder and the menu-script folder; none: the user's own.
        std::optional<ResolveBridge::HandoffPlaces> places;
        // How often the menu script's answer is looked for, and for how long.
        std::chrono::milliseconds pollInterval = std::chrono::seconds(1);
        std::chrono::milliseconds waitLimit = std::chrono::hours(4);
    };

    // The shared settings (whose file also keeps "steadyFirst" and
    // "kestrelon") and the activity log outlive the model. Reads those two
    // keys and removes the stale "session" entry; reads no other file,
    // starts nothing.
    SessionModel(SettingsStore& settings, ActivityLog& activityLog, QObject* parent = nullptr);
    ~SessionModel() override;
    SessionModel(const SessionModel&) = delete;
    SessionModel& operator=(const SessionModel&) = delete;

    Desktop& desktop() { return desktop_; }
    ResolveRoute& resolveRoute() { return resolveRoute_; }
    // Makes each sync; the default runs the real session sync.
    void setSyncFactory(SyncFactory factory) { syncFactory_ = std::move(factory); }
    // Reads what an intake was given, on whichever thread takes it in; the
    // default is IntakeScan::read. Tests put in their own to hold a read or
    // make it fail.
    using IntakeReader = std::function<IntakeScan(const std::vector<Path>& given, AudioHeaderCache& headers,
                                                  const std::atomic<bool>* stop)>;
    void setIntakeReader(IntakeReader reader) { intakeReader_ = std::move(reader); }

    // ---- Published fields (each with its fooChanged signal) ----

    // The shoot's name: names the timeline and the saved file.
    const QString& name() const { return name_; }
    void setName(const QString& name);
    // Every audio file, master audio and audio to sync alike, in display order.
    const std::vector<SessionMaster>& masters() const { return *masters_; }
    void setMasters(std::vector<SessionMaster> masters);
    // One entry per camera folder, in camera order.
    const std::vector<SessionCamera>& cameras() const { return cameras_; }
    void setCameras(std::vector<SessionCamera> cameras);
    // One entry of a list written where it stands: the same write, with the
    // same observers, as writing the whole list with that entry changed, for
    // the price of the one entry, so that a script's edit of every file of a
    // large shoot, one after another, grows with the files and not with
    // their square. The info refresh looks for that entry's file alone (the
    // others were looked for when they were written, and their texts are
    // kept). Nothing when the list has no entry at `index`.
    void setMaster(size_t index, SessionMaster master);
    void setCamera(size_t index, SessionCamera camera);
    // An audio file's texts by its path; entries are never removed.
    const std::map<Path, MasterInfo>& masterInfo() const { return masterInfo_; }
    Phase phase() const { return phase_; }
    // The step the running sync is in.
    const QString& phaseName() const { return phaseName_; }
    double progress() const { return progress_; } // 0 to 1
    // Oldest first, every line since the last sync started.
    const std::vector<LogLine>& log() const { return log_; }
    // The result of the last finished sync.
    const std::optional<SessionResult>& result() const { return result_; }
    // Counts the changes of the result: a write of the same result again
    // leaves it as it was, so a view can tell a new result from the same one
    // announced again without keeping a copy of it.
    uint64_t resultVersion() const { return resultVersion_; }
    // Where the timeline of the current result was saved.
    const std::optional<Path>& savedTo() const { return savedTo_; }
    // Why the last sync stopped.
    const QString& message() const { return message_; }
    // A send to DaVinci Resolve is under way.
    bool sending() const { return sending_; }
    // Which timecode the timeline shows. Setting a different value drops the
    // result; the choice is checked only by validateClock.
    const ClockChoice& clock() const { return clock_; }
    void setClock(const ClockChoice& clock);
    // Steady cameras first on the video tracks. Stored under "steadyFirst"
    // when persisting; every call drops the result, also without a change.
    bool steadyFirst() const { return steadyFirst_; }
    void setSteadyFirst(bool on);
    // The sample-accurate pass. Stored under "kestrelon" when persisting; the
    // result stays (the switch applies to the next sync).
    bool kestrelon() const { return kestrelon_; }
    void setKestrelon(bool on);
    // The outcome of the last send: an import's summary (ok when everything is
    // in place) or why it failed. Absent while a send runs and after a refusal.
    const std::optional<ResolveStatus>& resolveStatus() const { return resolveStatus_; }
    // Waiting for the menu script inside DaVinci Resolve to answer.
    bool waitingForResolve() const { return waitingForResolve_; }
    // Why the last save failed, as the log says it ("Could not save the
    // timeline: … Nothing was saved."); empty when it did not. It goes with
    // the next save, send, sync or edit, and when a send's outcome arrives.
    const QString& saveFailure() const { return saveFailure_; }

    // ---- Not published ----

    // The matching settings that go into each sync, shared with the stamp
    // workflow and its settings sheet.
    SettingsStore& settingsStore() { return store_; }
    // The run started last; it stays after the run has ended.
    const std::shared_ptr<SyncRun>& sync() const { return sync_; }
    Clock::time_point startedAt() const { return startedAt_; }
    // Whether setters store the user's settings and saving reveals the file.
    // The automation harness turns it off.
    bool persist() const { return persist_; }
    void setPersist(bool on) { persist_ = on; }

    // ---- Log and the steps every edit ends with ----

    // One line in the session log and, with "[Timeline] " before it, in the
    // activity log (and so in the stamp workflow's log). Line breaks in the text are shown
    // as symbols. Never fails.
    void appendLog(const QString& text, Issue::Severity level = Issue::Severity::info);
    // Drops the result, the saved location and the Resolve status and stops
    // waiting for Resolve; back to setup. Nothing while a sync runs or a send
    // is under way (holdsResult): what is on show stays what is being sent.
    void invalidateResult();
    // Turns a clock that names a camera that is gone, or an audio file that is
    // gone or became master audio, back to the master audio.
    void validateClock();
    // Stops waiting for the menu script's answer. Logs nothing.
    void cancelResolveWait();

    // ---- Audio-file roles and edits ----

    // The master audio, and every other audio file, in list order.
    std::vector<SessionMaster> referenceMasters() const;
    std::vector<SessionMaster> audioToSync() const;
    // False only when the file's info says "no timecode" or "can't read"; a
    // file whose header is still being read counts as having timecode.
    bool hasTimecode(const Path& url) const;
    // The paths (their bytes) of every file whose info says it does not open
    // at all: it has no sound, so it gets no track. Mostly empty; a file whose
    // header is still being read is not among them.
    const std::unordered_set<std::string>& unreadableFiles() const { return unreadable_; }
    // Some master audio file is known to open without timecode, so its
    // sound is the clock. A file that does not open at all is not counted.
    bool referenceWithoutTimecode() const;
    // There is master audio, and every file of it is known not to open: it
    // is no clock, and the sync chooses one as if no file were marked.
    bool referenceUnreadable() const;
    // Makes the file master audio (on) or audio to sync (off). Making a file
    // without timecode master audio makes it the only one; a file with
    // timecode joins the other master audio files that have timecode. A file
    // known not to open is never made master audio (nothing happens).
    void setReference(const Uuid& id, bool on);
    // When no file is master audio: the files of the recorder take that
    // carries timecode become master audio. Weighs the headers read before;
    // a file not read yet is read here, one at a time. Does not drop the
    // result (its callers do).
    void autoPickReference();
    void setMasterTrack(const Uuid& id, bool on);
    void setCameraAudioTrack(const Uuid& id, bool on);
    // The name of the audio file or camera with this id (the first entry
    // with it), as a name field writes it on every key: one write of its
    // list, with the list's observers; nothing when no entry has the id.
    // The entry is changed where it is, not in a copy of the list, and the
    // files stay the same, so their info is not looked for again: a key typed
    // in a session of a hundred thousand files copies and looks up none of
    // them. Does not drop the result (the caller does). Whether an entry had
    // the id.
    bool renameMaster(const Uuid& id, const std::string& name);
    bool renameCamera(const Uuid& id, const std::string& name);
    // One place up (-1) or down (+1) within the file's own group, past files
    // of the other group.
    void moveMaster(const Uuid& id, int step);
    void moveCamera(int index, int step);
    // Removes the entries with the id (none: the list is written all the same).
    void removeMasters(const Uuid& id);
    void removeCameras(const Uuid& id);
    // No files, no cameras, no name; the info, the log, a start-at clock and
    // the switches stay.
    void clear();
    // There are audio files, some camera has a clip, no sync runs, no send
    // to DaVinci Resolve is under way (a new result would not be the one
    // sent) and no files are being read for the session (the sync would go
    // without them).
    bool canSync() const;
    // A sync or a send to DaVinci Resolve is under way: the result and the
    // saved files stay as they are until it ends, and the window's controls
    // that would change them wait.
    bool holdsResult() const { return phase_ == Phase::running || sending_; }

    // ---- Audio-file info ----

    // Reads, on a worker, the files that have no info yet; nothing when all have.
    void refreshMasterInfo();
    // Puts the texts into masterInfo (inserting or replacing), in one announcement.
    void storeMasterInfo(const std::map<Path, MasterInfo>& infos);

    // ---- Intake ----

    // The one way files reach the session: walks the files and folders,
    // adds the new audio files and camera folders (and new clips of known
    // camera folders) in the file manager's order, picks the master audio when
    // none is chosen, names the shoot when it has no name, logs what it did
    // and what it skipped, and drops the result. Blocks the calling thread
    // for the walk and the header reads: for the harness and tests, which
    // want the files in place when it returns.
    void add(const std::vector<Path>& urls);
    // The same as the window does it (a drop, the open panel, files from the
    // file manager): the walk and the header reads run on a worker, and the
    // files are put into the session by a queued step on the main thread,
    // which ends with the same log line as add(). Intakes asked for one after
    // another are taken in in that order.
    void addInBackground(const std::vector<Path>& urls);
    // Intakes asked for by addInBackground and not yet taken in.
    bool isTakingIn() const { return !intakes_.empty(); }
    // What those intakes were given: the folders and the files (or paths
    // that are neither) among the paths, over all of them. Announced with
    // takingInChanged, as isTakingIn is.
    struct Reading {
        int folders = 0;
        int files = 0;
        friend bool operator==(const Reading&, const Reading&) = default;
    };
    Reading reading() const;
    // The open panel of the "Add…" and "Choose…" buttons; the chosen files
    // are taken in in the background.
    void chooseFiles();
    static DropScan scanDropped(const std::vector<Path>& urls) { return kn::scanDropped(urls); }
    static void classifyFile(const Path& url, DropScan& scan) { kn::classifyFile(url, scan); }

    // ---- Drop preview ----

    // What dropping the URLs would add. Takes the two sets from the model on
    // the main thread (knownAudio, knownFolders); runs anywhere else, and
    // ends early once `stop` is true.
    static DropPreview dropPreview(const std::vector<Path>& urls, const std::set<Path>& knownAudio,
                                   const std::set<Path>& knownFolders, const std::atomic<bool>* stop = nullptr)
    {
        return DropPreview::make(urls, knownAudio, knownFolders, stop);
    }
    std::set<Path> knownAudio() const;
    std::set<Path> knownFolders() const;

    // ---- Running a sync ----

    // Starts a sync of the session as it is now, when canSync() and the
    // stamp model is linked; otherwise does nothing.
    void startSync();
    // The Cancel button: asks the running sync and its engine to stop. The
    // run then ends through syncFailed with "Cancelled".
    void cancelSync();
    // The end of a run, on the main thread.
    void syncFinished(SessionResult result);
    void syncFailed(const std::exception_ptr& error);

    // ---- Saving the timeline ----

    // The save panel (in the shoot's folder), then writeTimeline. Nothing
    // without a result, while a send is under way (the file it imports stays
    // as it was) or when the user cancels. When a file the user did not
    // choose is in the report's place (and is not a report of an earlier
    // save), the user is asked first. Returns after the files were written,
    // so the caller can read savedTo().
    void saveTimeline(bool reveal);
    // The name the save panel offers: the shoot's name + " - synced.otio",
    // made a plain file name ("/" becomes "-", leading dots go, control
    // characters are shown as symbols, at most 255 bytes); "Synced timeline"
    // when nothing of the name is left.
    static QString proposedTimelineName(const QString& shootName);
    // The deepest folder that holds every audio file and camera folder.
    std::optional<Path> defaultSaveFolder() const;
    // Writes the timeline file and its report beside it as one pair (see
    // writeTimelineFiles), records savedTo when `result` is still the model's
    // result, and logs what was saved; a failure is logged with what it left
    // saved, never thrown, and leaves savedTo as it was. A name ending in
    // ".txt" (any case) is refused. Reveals the file when asked and persisting.
    void writeTimeline(const SessionResult& result, const Path& timeline, bool reveal);

    // ---- Sending to DaVinci Resolve ----

    // Saves first when the result was never saved (nothing more when the
    // user cancels), then asks Resolve which project is open, lets the user
    // confirm it (when `confirm`), has the timeline imported and reports what
    // Resolve did. When Resolve cannot be reached from outside, the job is
    // left for the menu script inside Resolve and its answer waited for.
    // Returns before Resolve is reached; nothing while a send is under way or
    // without a result. A failed save ends in the log and in saveFailure, as
    // a save of its own does; every other failure in the log and in
    // resolveStatus.
    void sendToResolve(bool confirm);
    // The Cancel of a send under way: stops its python3 at once (and with it
    // whatever Resolve's module is stuck on), logs "Sending to Resolve
    // cancelled" and ends the send; what that python3 would still have said
    // is dropped. Nothing when no send is under way.
    void cancelSend();
    // The log lines of an import (one per audio item and video track, the
    // bins, the summary) and resolveStatus.
    void reportResolveOutcome(const ResolveBridge::Outcome& outcome, const SessionResult& result);
    // A timeline position in the report lines: "01:00:00:00" ("01:00:00;00" on a
    // drop-frame timeline), with " +0.37 fr"
    // for a fraction above 0.0005 frame; "missing" for a negative position
    // (an item that was not found), not a number, or one beyond any frame count.
    static QString checkTimecodeText(double frame, const FrameRate& rate, bool dropFrame = false);

Q_SIGNALS:
    void nameChanged();
    void mastersChanged();
    void camerasChanged();
    void masterInfoChanged();
    void phaseChanged();
    void phaseNameChanged();
    void progressChanged();
    void logChanged();
    void resultChanged();
    void savedToChanged();
    void messageChanged();
    void sendingChanged();
    void clockChanged();
    void steadyFirstChanged();
    void kestrelonChanged();
    void resolveStatusChanged();
    void waitingForResolveChanged();
    void saveFailureChanged();
    // isTakingIn() or reading() changed.
    void takingInChanged();

private:
    Clock::time_point now() const { return desktop_.now(); }

    // Whether the file has no texts and none are on their way (its header
    // was never read).
    bool lacksInfo(const Path& url) const;
    // Reads the texts of these files on a worker and stores them in one piece.
    void readMasterInfo(std::vector<Path> missing);
    // Writes `masters` and runs its observers. `filesDescribed`: every file
    // the write brings has its texts, or they are on their way (the intake
    // read them, or the write only changed flags or order), so the info
    // refresh has nothing to look for and a list of a hundred thousand files
    // is not looked through for nothing.
    void writeMasters(std::vector<SessionMaster> masters, bool filesDescribed);
    // Makes the files at these positions master audio, in one write.
    void markReference(const std::vector<size_t>& positions);
    // The list of audio files for a write in place: the model's own, copied
    // first while a sync holds it.
    std::vector<SessionMaster>& ownMasters();
    // The list of audio files for a sync, without a copy; the model counts it
    // held until the sync lets go of it (on any thread).
    std::shared_ptr<const std::vector<SessionMaster>> shareMasters();
    void mastersLetGo(uint64_t version);
    void setPhase(Phase phase);
    void setPhaseName(const QString& name);
    void setProgress(double progress);
    void setResult(std::optional<SessionResult> result);
    void setSavedTo(std::optional<Path> savedTo);
    void setMessage(const QString& message);
    void setResolveStatus(std::optional<ResolveStatus> status);
    void setWaitingForResolve(bool waiting);
    void setSaveFailure(const QString& text);
    // The save failed: said in the log and where the window tells what saving
    // and sending are up to.
    void saveFailed(const QString& text);
    void setSending(bool on);
    void clearLog();

    // Settings.
    std::optional<bool> storedBool(const QString& key) const;
    void storeBool(const QString& key, bool value);

    // Intake.
    // One intake asked for by addInBackground.
    struct PendingIntake {
        std::vector<Path> given;
        Reading kinds;
    };
    // The steps on the main thread take what they use out of the scan.
    void startIntake();
    // The first pending intake has been read (none: its read failed and was
    // logged): it is taken in, and the next one starts.
    void endIntake(const std::shared_ptr<IntakeScan>& intake);
    void takeIn(IntakeScan& intake);
    void mergeMasterInfo(std::map<Path, MasterInfo>& infos);
    int addAudio(IntakeScan& intake);
    int addCameras(std::vector<IntakeScan::Camera>& found);
    static bool appendNewClips(SessionCamera& camera, std::vector<Path>& clips);
    void logSkipped(const DropScan& scan);

    // Sync.
    SyncSetup makeSyncSetup();
    // Starts the run's job: it lets go of the run before, runs this one,
    // lets go of it and posts the end. Throws when no thread can be started.
    void startSyncJob(std::shared_ptr<SyncRun> run, std::shared_ptr<SyncRun> last);
    // Frees a run that has ended (or is cancelled) and a result on a worker
    // the model waits for: the run's copy of the files (tens of thousands in
    // a large shoot), whatever it still holds open, and a result of a hundred
    // thousand items take a while to free, and the window would wait for it. The mappings go in one batch. At
    // Sync the run before goes in the new run's own job instead (startSync).
    void releaseOnWorker(std::shared_ptr<SyncRun> run, std::optional<SessionResult> result);

    // Sending.
    struct ResolveSend;
    using SendPtr = std::shared_ptr<ResolveSend>;
    const ResolveBridge::HandoffPlaces& handoffPlaces() const;
    void probeAndImport(const SendPtr& send);
    void confirmAndImport(const SendPtr& send, const ResolveBridge::ProbeAnswer& probe);
    void importAnswered(const SendPtr& send, const ResolveBridge::Outcome& outcome);
    void resolveFailed(const SendPtr& send, const std::exception_ptr& error);
    // Whether `send` is still the one under way: no longer once it was
    // cancelled or the model is going, so its late steps do nothing.
    bool isCurrent(const SendPtr& send) const { return send && send == send_; }
    void endSend();
    void handOffToMenuScript(const SendPtr& send);
    void waitForResolveResult(const std::string& id, const std::shared_ptr<const SessionResult>& result);
    // The program quits: kills a send's python3 (its worker then ends).
    void stopSend();

    Desktop desktop_;
    ResolveRoute resolveRoute_;
    SettingsStore& store_;
    ActivityLog& activityLog_;
    SyncFactory syncFactory_;
    IntakeReader intakeReader_;

    QString name_;
    // The audio files, shared with the syncs given them (shareMasters) for
    // as long as any holds them: a list a sync holds is never written (a
    // write in place goes to a copy), so the sync reads it on its own thread
    // while the window goes on with the model's.
    std::shared_ptr<std::vector<SessionMaster>> masters_ = std::make_shared<std::vector<SessionMaster>>();
    uint64_t mastersVersion_ = 0; // counts the lists masters_ has pointed to
    int mastersHolders_ = 0;      // syncs holding the list masters_ points to
    std::vector<SessionCamera> cameras_;
    std::map<Path, MasterInfo> masterInfo_;
    // The files of masterInfo_ that do not open, by their bytes: kept beside
    // it so that numbering the tracks of many thousands of files looks
    // nothing up while none is unreadable.
    std::unordered_set<std::string> unreadable_;
    Phase phase_ = Phase::setup;
    QString phaseName_;
    double progress_ = 0;
    std::vector<LogLine> log_;
    std::optional<SessionResult> result_;
    uint64_t resultVersion_ = 0;
    std::optional<Path> savedTo_;
    QString message_;
    bool sending_ = false;
    ClockChoice clock_;
    bool steadyFirst_ = true;
    bool kestrelon_ = false;
    std::optional<ResolveStatus> resolveStatus_;
    QString saveFailure_;
    bool waitingForResolve_ = false;
    // Stops the task that waits for the menu script's answer; empty when none waits.
    std::function<void()> waitTask_;
    // The send whose direct part (probe, confirmation, import) is under way.
    SendPtr send_;

    std::shared_ptr<SyncRun> sync_;
    Clock::time_point startedAt_;
    bool persist_ = true;
    // Set when the model goes away: walks and header reads stop at their next file.
    std::shared_ptr<std::atomic<bool>> closing_ = std::make_shared<std::atomic<bool>>(false);
    // The recorder facts of every audio file read so far.
    std::shared_ptr<AudioHeaderCache> headers_ = std::make_shared<AudioHeaderCache>();
    // The background intakes in the order asked for; the first is being read.
    std::deque<PendingIntake> intakes_;

    // Declared last, so its destructor joins the workers before anything
    // above is destroyed.
    WorkerThreads workers_;
};

} // namespace kn
