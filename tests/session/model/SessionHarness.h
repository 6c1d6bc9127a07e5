#pragma once

// What the session model's tests share: a model whose settings and activity
// log live in a temporary folder, reading its log and the lines it gave the
// activity log, a sync stand-in the tests drive by hand, and small files for
// the intake.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "modelkit/ActivityLog.h"
#include "modelkit/LogLine.h"
#include "modelkit/SettingsStore.h"
#include "session/model/SessionModel.h"
#include "support/TempDir.h"
#include "support/qt/EventLoop.h"

namespace kn {
// Readable values in test failures.
void PrintTo(const MasterInfo& info, std::ostream* out);
void PrintTo(const DropPreview& preview, std::ostream* out);
void PrintTo(const ClockChoice& clock, std::ostream* out);
} // namespace kn

namespace kn::test {

class SessionHarness {
public:
    SessionHarness();
    ~SessionHarness();

    SessionModel& model() { return *model_; }
    // The shared settings of model() (the matching settings its syncs take).
    SettingsStore& settings() { return model_->settingsStore(); }
    ActivityLog& activityLog() { return *activityLog_; }
    // Every line given to the activity log so far, oldest first.
    const std::vector<LogLine>& activityLines() const { return activityLines_; }
    const TempDir& dir() const { return dir_; }
    std::filesystem::path settingsFile() const { return dir_ / "Kestrelon.conf"; }

    // Another model over the same settings file, read again, and the same
    // activity log (the program started again).
    std::unique_ptr<SessionModel> makeModel() const;
    void reset() { model_.reset(); }

private:
    TempDir dir_;
    std::unique_ptr<ActivityLog> activityLog_;
    std::vector<LogLine> activityLines_;
    // One per model made; they outlive every model.
    mutable std::vector<std::unique_ptr<SettingsStore>> stores_;
    std::unique_ptr<SessionModel> model_;
};

// Waits until the intakes asked for in the background are taken in.
bool waitForIntake(SessionModel& model);

std::vector<QString> logTexts(const SessionModel& model);
// The texts with their levels, "W: text" for warnings, "E: " for errors.
std::vector<QString> leveledLog(const SessionModel& model);
std::vector<QString> cameraNames(const SessionModel& model);
std::vector<std::string> masterNames(const SessionModel& model);

// An empty file (and its folders).
std::filesystem::path touch(const std::filesystem::path& file);

// A small WAV file: 8 kHz 16-bit, `seconds` long, with a BWF time reference
// (samples since midnight) when given and an iXML timecode rate when given.
struct TestWav {
    double seconds = 0.5;
    int channels = 1;
    int64_t sampleRate = 8000;
    std::optional<uint64_t> timeReference;
    std::optional<std::string> ixmlRate; // "24000/1001"
    bool dropFrameFlag = false;          // iXML says "DF"
};
std::filesystem::path writeTestWav(const std::filesystem::path& file, const TestWav& wav);

// A sync the test drives: its body runs on the model's worker, can wait for
// the test to let it go, and sees the cancel flag.
class FakeRun : public SyncRun {
public:
    explicit FakeRun(SyncSetup setup) : setup(std::move(setup)) {}

    SessionResult run() override;
    void cancel() override { cancelled = true; }

    // Lets a body that waits in hold() go on.
    void release();
    // Waits until release() or cancel(); true when released.
    bool hold();
    // The same, giving up after `bound`: false then too.
    bool hold(std::chrono::milliseconds bound);

    SyncSetup setup;
    std::atomic<bool> cancelled{false};
    std::function<SessionResult(FakeRun&)> body;

private:
    std::mutex lock_;
    std::condition_variable wake_;
    bool released_ = false;
};

// Installs a factory that makes FakeRuns with the given body and keeps them.
class FakeSyncs {
public:
    FakeSyncs(SessionModel& model, std::function<SessionResult(FakeRun&)> body);
    const std::vector<std::shared_ptr<FakeRun>>& runs() const { return *runs_; }
    FakeRun& last() { return *runs_->back(); }

private:
    std::shared_ptr<std::vector<std::shared_ptr<FakeRun>>> runs_;
};

// A result with clips placed or not, for the sync and save tests.
SessionResult makeResult(const std::string& name, int placed, int unplaced);

// Masters and cameras that let a sync start (paths need not exist).
void setSyncableSession(SessionModel& model, const std::filesystem::path& root);

} // namespace kn::test
