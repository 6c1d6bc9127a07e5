#include "session/model/SessionModel.h"

#include <algorithm>
#include <typeinfo>
#include <utility>

#include <QSettings>
#include <QVariant>

#include "modelkit/ActivityLog.h"
#include "modelkit/DisplayText.h"
#include "modelkit/PostToMain.h"
#include "modelkit/SettingsStore.h"
#include "session/model/SessionSyncRun.h"

namespace kn {

namespace {

// The keys of the user's settings.
const QString kSteadyFirstKey = QStringLiteral("steadyFirst");
const QString kKestrelonKey = QStringLiteral("kestrelon");
// A session the program once kept between launches; nothing reads it now.
const QString kStaleSessionKey = QStringLiteral("session");

// The model's own stand-ins for the desktop, named so that the ones the
// application has not replaced can be told apart.
using Path = SessionModel::Path;
struct NoOpenPanel {
    std::optional<std::vector<Path>> operator()(const QString&) const { return {}; }
};
struct NoSavePanel {
    std::optional<Path> operator()(const QString&, const std::optional<Path>&, const QString&) const { return {}; }
};
struct NoReveal {
    void operator()(const Path&) const {}
};
struct NoAlert {
    int operator()(const SessionModel::Alert&) const { return -1; }
};
struct OwnClock {
    SessionModel::Clock::time_point operator()() const { return SessionModel::Clock::now(); }
};

template <typename Stand, typename Function>
bool holds(const Function& f)
{
    return !f || f.target_type() == typeid(Stand);
}

} // namespace

std::vector<std::string> SessionModel::Desktop::defaultHooks() const
{
    // A member added to Desktop must be added here too.
    static_assert(sizeof(Desktop) == 5 * sizeof(std::function<void()>));
    std::vector<std::string> names;
    if (holds<NoOpenPanel>(openPanel))
        names.push_back("openPanel");
    if (holds<NoSavePanel>(savePanel))
        names.push_back("savePanel");
    if (holds<NoReveal>(reveal))
        names.push_back("reveal");
    if (holds<NoAlert>(alert))
        names.push_back("alert");
    if (holds<OwnClock>(now))
        names.push_back("now");
    return names;
}

SessionModel::SessionModel(SettingsStore& settings, ActivityLog& activityLog, QObject* parent)
    : QObject(parent), store_(settings), activityLog_(activityLog), syncFactory_(sessionSyncFactory()),
      intakeReader_(&IntakeScan::read)
{
    desktop_.openPanel = NoOpenPanel();
    desktop_.savePanel = NoSavePanel();
    desktop_.reveal = NoReveal();
    desktop_.alert = NoAlert();
    desktop_.now = OwnClock();

    steadyFirst_ = storedBool(kSteadyFirstKey).value_or(true);
    kestrelon_ = storedBool(kKestrelonKey).value_or(false);
    store_.values().remove(kStaleSessionKey);
    startedAt_ = now();
}

SessionModel::~SessionModel()
{
    closing_->store(true);
    if (sync_)
        sync_->cancel();
    // A python3 that never ends (Resolve's module hanging) must not keep the
    // program from quitting: it is killed, and its worker ends with it.
    stopSend();
    cancelResolveWait();
    // The last run and the result on show go as they go at the next Sync,
    // and the wait below takes them in.
    releaseOnWorker(std::move(sync_), std::exchange(result_, std::nullopt));
    workers_.joinAll();
}

// ---- Settings ----

std::optional<bool> SessionModel::storedBool(const QString& key) const
{
    // Only a Boolean counts: a number, or a text other than the two words
    // QSettings writes for one, is read as no value at all.
    const QVariant value = store_.values().value(key);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (text == QLatin1String("true"))
            return true;
        if (text == QLatin1String("false"))
            return false;
    }
    return std::nullopt;
}

void SessionModel::storeBool(const QString& key, bool value)
{
    store_.values().setValue(key, value);
}

// ---- Published fields ----

void SessionModel::setName(const QString& name)
{
    if (name == name_)
        return;
    name_ = name;
    emit nameChanged();
}

void SessionModel::setMasters(std::vector<SessionMaster> masters)
{
    writeMasters(std::move(masters), false);
}

void SessionModel::writeMasters(std::vector<SessionMaster> masters, bool filesDescribed)
{
    if (mastersHolders_ > 0) {
        // The list a sync holds stays as it is; it goes when the sync lets go.
        masters_ = std::make_shared<std::vector<SessionMaster>>(std::move(masters));
        ++mastersVersion_;
        mastersHolders_ = 0;
    } else {
        *masters_ = std::move(masters);
    }
    emit mastersChanged();
    if (!filesDescribed)
        refreshMasterInfo();
    validateClock();
}

std::vector<SessionMaster>& SessionModel::ownMasters()
{
    if (mastersHolders_ > 0) {
        masters_ = std::make_shared<std::vector<SessionMaster>>(*masters_);
        ++mastersVersion_;
        mastersHolders_ = 0;
    }
    return *masters_;
}

std::shared_ptr<const std::vector<SessionMaster>> SessionModel::shareMasters()
{
    // The holder's own handle: when the last copy of it goes, on whichever
    // thread, the model hears of it on its own. The step is posted after the
    // holder's last look at the list, so the model's next write follows it.
    ++mastersHolders_;
    return std::shared_ptr<const std::vector<SessionMaster>>(
        masters_.get(), [list = masters_, self = mainThreadRef(this), version = mastersVersion_](const auto*) {
            postToMain(self, [version](SessionModel& model) { model.mastersLetGo(version); });
        });
}

void SessionModel::mastersLetGo(uint64_t version)
{
    // A list replaced since is no longer the model's: nobody writes it.
    if (version == mastersVersion_ && mastersHolders_ > 0)
        --mastersHolders_;
}

void SessionModel::setCameras(std::vector<SessionCamera> cameras)
{
    cameras_ = std::move(cameras);
    emit camerasChanged();
    validateClock();
}

void SessionModel::setMaster(size_t index, SessionMaster master)
{
    if (index >= masters().size())
        return;
    ownMasters()[index] = std::move(master);
    emit mastersChanged();
    if (const Path& url = masters()[index].url; lacksInfo(url))
        readMasterInfo({url});
    validateClock();
}

void SessionModel::setCamera(size_t index, SessionCamera camera)
{
    if (index >= cameras_.size())
        return;
    cameras_[index] = std::move(camera);
    emit camerasChanged();
    validateClock();
}

void SessionModel::setPhase(Phase phase)
{
    if (phase == phase_)
        return;
    phase_ = phase;
    emit phaseChanged();
}

void SessionModel::setPhaseName(const QString& name)
{
    if (name == phaseName_)
        return;
    phaseName_ = name;
    emit phaseNameChanged();
}

void SessionModel::setProgress(double progress)
{
    if (progress == progress_)
        return;
    progress_ = progress;
    emit progressChanged();
}

void SessionModel::setResult(std::optional<SessionResult> result)
{
    if (!result && !result_)
        return;
    // Told apart before the write: most writes are a result after none, or
    // none after a result, which compare at once.
    if (result != result_)
        ++resultVersion_;
    result_ = std::move(result);
    emit resultChanged();
}

void SessionModel::setSavedTo(std::optional<Path> savedTo)
{
    if (savedTo == savedTo_)
        return;
    savedTo_ = std::move(savedTo);
    emit savedToChanged();
}

void SessionModel::setMessage(const QString& message)
{
    if (message == message_)
        return;
    message_ = message;
    emit messageChanged();
}

void SessionModel::setResolveStatus(std::optional<ResolveStatus> status)
{
    // A send's outcome is newer than a failed save.
    if (status)
        setSaveFailure(QString());
    if (status == resolveStatus_)
        return;
    resolveStatus_ = std::move(status);
    emit resolveStatusChanged();
}

void SessionModel::setSaveFailure(const QString& text)
{
    if (text == saveFailure_)
        return;
    saveFailure_ = text;
    emit saveFailureChanged();
}

void SessionModel::setWaitingForResolve(bool waiting)
{
    if (waiting == waitingForResolve_)
        return;
    waitingForResolve_ = waiting;
    emit waitingForResolveChanged();
}

void SessionModel::setClock(const ClockChoice& clock)
{
    const ClockChoice previous = clock_;
    clock_ = clock;
    if (clock_ == previous)
        return;
    emit clockChanged();
    invalidateResult();
}

void SessionModel::setSteadyFirst(bool on)
{
    const bool changed = on != steadyFirst_;
    steadyFirst_ = on;
    if (changed)
        emit steadyFirstChanged();
    if (persist_)
        storeBool(kSteadyFirstKey, on);
    // The track order of the result follows the switch: any write drops it.
    invalidateResult();
}

void SessionModel::setKestrelon(bool on)
{
    const bool changed = on != kestrelon_;
    kestrelon_ = on;
    if (changed)
        emit kestrelonChanged();
    if (persist_)
        storeBool(kKestrelonKey, on);
}

std::set<SessionModel::Path> SessionModel::knownAudio() const
{
    std::set<Path> out;
    for (const SessionMaster& m : masters())
        out.insert(m.url);
    return out;
}

std::set<SessionModel::Path> SessionModel::knownFolders() const
{
    std::set<Path> out;
    for (const SessionCamera& c : cameras_)
        out.insert(c.folder);
    return out;
}

// ---- Log ----

void SessionModel::appendLog(const QString& text, Issue::Severity level)
{
    LogLine line;
    line.time = now();
    line.text = displayText(text);
    line.level = level;
    log_.push_back(line);
    emit logChanged();
    LogLine shared = line;
    shared.id = Uuid::random(); // a line of another list
    shared.text = QStringLiteral("[Timeline] ") + line.text;
    activityLog_.write(shared);
}

void SessionModel::clearLog()
{
    if (log_.empty())
        return;
    log_.clear();
    emit logChanged();
}

// ---- The steps every edit ends with ----

void SessionModel::invalidateResult()
{
    // A sync works on copies of the lists it was given: edits made meanwhile
    // leave its state alone, and its result arrives all the same. A send
    // carries the result on show and the file saved of it: both stay on show
    // until it ends, so the window never shows one timeline while another
    // goes to Resolve.
    if (holdsResult())
        return;
    setResult(std::nullopt);
    setSavedTo(std::nullopt);
    setResolveStatus(std::nullopt);
    setSaveFailure(QString());
    cancelResolveWait();
    setPhase(Phase::setup);
}

void SessionModel::validateClock()
{
    bool stands = true;
    switch (clock_.kind) {
    case ClockChoice::Kind::audio:
        // Only audio to sync can give the clock; master audio is "Master audio".
        stands = std::any_of(masters().begin(), masters().end(),
                             [&](const SessionMaster& m) { return m.id == clock_.id && !m.isReference(); });
        break;
    case ClockChoice::Kind::camera:
        stands = std::any_of(cameras_.begin(), cameras_.end(),
                             [&](const SessionCamera& c) { return c.id == clock_.id; });
        break;
    case ClockChoice::Kind::master:
    case ClockChoice::Kind::oneHour:
    case ClockChoice::Kind::zero:
        break;
    }
    if (!stands)
        setClock(ClockChoice::master());
}

void SessionModel::cancelResolveWait()
{
    if (waitTask_) {
        const std::function<void()> cancel = std::move(waitTask_);
        waitTask_ = nullptr;
        cancel();
    }
    setWaitingForResolve(false);
}

// ---- Audio-file info ----

void SessionModel::refreshMasterInfo()
{
    // Runs after every write of the list. A file whose header was read has
    // its texts, or they are on their way from the worker that read it; the
    // look-up by its bytes is what keeps a list of a hundred thousand files
    // quick to check.
    std::vector<Path> missing;
    for (const SessionMaster& m : masters())
        if (lacksInfo(m.url))
            missing.push_back(m.url);
    readMasterInfo(std::move(missing));
}

bool SessionModel::lacksInfo(const Path& url) const
{
    return !headers_->has(url) && !masterInfo_.count(url);
}

void SessionModel::readMasterInfo(std::vector<Path> missing)
{
    if (missing.empty())
        return;
    // The files are read one after the other and handed back in one piece.
    // A list written again meanwhile starts its own read of what is still
    // missing; a file read twice gets the same texts twice.
    const MainThreadRef<SessionModel> self = mainThreadRef(this);
    workers_.start([self, closing = closing_, headers = headers_, missing = std::move(missing)] {
        std::map<Path, MasterInfo> infos;
        for (const Path& url : missing) {
            if (closing->load())
                return; // nobody is left to show them
            infos[url] = headers->read(url).info;
        }
        postToMain(self, [infos = std::move(infos)](SessionModel& model) { model.storeMasterInfo(infos); });
    });
}

void SessionModel::storeMasterInfo(const std::map<Path, MasterInfo>& infos)
{
    if (infos.empty())
        return;
    for (const auto& [url, info] : infos) {
        masterInfo_[url] = info;
        if (info.isUnreadable())
            unreadable_.insert(url.native());
        else
            unreadable_.erase(url.native());
    }
    emit masterInfoChanged();
}

} // namespace kn
