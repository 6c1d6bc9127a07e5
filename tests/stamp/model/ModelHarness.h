#pragma once

// What the stamp model's tests share: a model whose settings and activity log
// live in a temporary folder, waiting for its queued steps, reading its log,
// and a small real shoot made once per test program.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "modelkit/ActivityLog.h"
#include "modelkit/SettingsStore.h"
#include "stamp/model/AppModel.h"
#include "support/OtherUser.h"
#include "support/ShootGenerator.h"
#include "support/TempDir.h"
#include "support/qt/EventLoop.h"

namespace kn::test {

class ModelHarness {
public:
    ModelHarness();
    ~ModelHarness();

    AppModel& model() { return *model_; }
    const TempDir& dir() const { return dir_; }
    std::filesystem::path settingsFile() const { return dir_ / "Kestrelon.conf"; }
    std::filesystem::path logsFolder() const { return dir_ / "Logs" / "Kestrelon"; }
    std::filesystem::path activityLog() const { return logsFolder() / "activity.log"; }
    // The log model() writes to, shared as the other workflow would share it.
    ActivityLog& sharedLog() { return *sharedLog_; }

    // A second model over the same settings file, read again, and the same
    // log (a program started again).
    std::unique_ptr<AppModel> makeModel() const;
    // Destroys the model (before the folder goes).
    void reset() { model_.reset(); }

private:
    TempDir dir_;
    std::unique_ptr<ActivityLog> sharedLog_;
    // One per model made; they outlive every model.
    mutable std::vector<std::unique_ptr<SettingsStore>> stores_;
    std::unique_ptr<AppModel> model_;
};

// Until the model is neither scanning nor probing: its header reads have
// arrived and every probe has reported ("Camera: " lines for every add).
bool waitUntilSettled(AppModel& model, size_t cameraLines = 0);

std::vector<QString> logTexts(const AppModel& model);
size_t countLines(const AppModel& model, const QString& text);
size_t countLinesStartingWith(const AppModel& model, const QString& prefix);
// The first line whose text is exactly `text`; fails the test when none.
const LogLine* findLine(const AppModel& model, const QString& text);
const ClipResult* rowNamed(const AppModel& model, const std::string& fileName);

// A small shoot for the tests of this program: a one-minute master with LTC
// and three camera clips cut from it, a clip without sound and a clip whose
// sound the master never heard. Made once per test run and shared by the
// programs that use it (support/SharedFixture.h): tests only read it, and copy
// what they stamp.
struct SmallShoot {
    Shoot shoot;
    std::filesystem::path silent;   // picture only
    std::filesystem::path stranger; // a tone, nowhere in the master
};
const SmallShoot& smallShoot();

// The small shoot's clips with sound, then the silent one and the stranger.
std::vector<std::filesystem::path> smallShootClips();

// Copies of the shoot's files into a fresh folder (stamping changes files):
// the master and the clips named, in their camera folders.
std::vector<std::filesystem::path> copyClips(const std::filesystem::path& folder,
                                             const std::vector<std::filesystem::path>& clips);

} // namespace kn::test
