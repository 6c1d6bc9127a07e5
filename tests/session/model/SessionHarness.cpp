/*
 * Gives the model tests a session model over a temporary folder, turns its state into lists that
 * compare easily, and stands in for the sync. On startSync() the model calls the factory installed
 * by FakeSyncs, and the FakeRun it gets back runs the test's body on the model's worker thread.
 * Test and body then meet through a lock, a condition variable and an atomic cancel flag. A body
 * waiting in the unbounded hold() goes on only after release() or cancel(), so a test has to cause
 * one of them.
 */
#include "SessionHarness.h"

#include <fstream>

#include <gtest/gtest.h>

#include "support/WavWriter.h"

namespace kn {

void PrintTo(const MasterInfo& info, std::ostream* out)
{
    *out << "{\"" << info.start.toStdString() << "\", \"" << info.length.toStdString() << "\", \""
         << info.channels.toStdString() << "\"";
    if (info.isUnreadable())
        *out << ", \"" << info.reason.toStdString() << "\"";
    *out << "}";
}

void PrintTo(const DropPreview& preview, std::ostream* out)
{
    *out << "{audio " << preview.audio << ", noTC " << preview.audioNoTC << ", known " << preview.alreadyAudio
         << ", cameras [";
    for (const QString& line : preview.cameras)
        *out << "\"" << line.toStdString() << "\" ";
    *out << "]}";
}

void PrintTo(const ClockChoice& clock, std::ostream* out)
{
    *out << "clock " << static_cast<int>(clock.kind);
    if (clock.namesEntry())
        *out << " " << clock.id.description();
}

} // namespace kn

namespace kn::test {

// The initializer uses dir_, which works because dir_ is declared before activityLog_ and so is
// constructed first. The line collector is connected before the model is made, so that lines
// logged during its construction are not missed.
SessionHarness::SessionHarness() : activityLog_(std::make_unique<ActivityLog>(dir_ / "Logs"))
{
    QObject::connect(activityLog_.get(), &ActivityLog::lineWritten, activityLog_.get(),
                     [this](const LogLine& line) { activityLines_.push_back(line); });
    model_ = makeModel();
}

SessionHarness::~SessionHarness()
{
    // The model goes first, while the stores, the log and activityLines_ still exist. After
    // reset() this does nothing.
    model_.reset();
}

std::unique_ptr<SessionModel> SessionHarness::makeModel() const
{
    // A fresh store reads the file again. The stores sit behind unique_ptr, so growing the vector
    // leaves references to earlier stores valid.
    stores_.push_back(std::make_unique<SettingsStore>(QString::fromStdString(settingsFile().string())));
    return std::make_unique<SessionModel>(*stores_.back(), *activityLog_);
}

bool waitForIntake(SessionModel& model)
{
    return waitUntil([&] { return !model.isTakingIn(); });
}

std::vector<QString> logTexts(const SessionModel& model)
{
    std::vector<QString> out;
    for (const LogLine& line : model.log())
        out.push_back(line.text);
    return out;
}

std::vector<QString> leveledLog(const SessionModel& model)
{
    std::vector<QString> out;
    for (const LogLine& line : model.log()) {
        switch (line.level) {
        case Issue::Severity::info:
            out.push_back(line.text);
            break;
        case Issue::Severity::warning:
            out.push_back(QStringLiteral("W: ") + line.text);
            break;
        case Issue::Severity::error:
            out.push_back(QStringLiteral("E: ") + line.text);
            break;
        }
    }
    return out;
}

std::vector<QString> cameraNames(const SessionModel& model)
{
    std::vector<QString> out;
    for (const SessionCamera& c : model.cameras())
        out.push_back(QString::fromStdString(c.name));
    return out;
}

std::vector<std::string> masterNames(const SessionModel& model)
{
    std::vector<std::string> out;
    for (const SessionMaster& m : model.masters())
        out.push_back(m.name);
    return out;
}

std::filesystem::path touch(const std::filesystem::path& file)
{
    std::filesystem::create_directories(file.parent_path());
    // The file holds the single byte 'x'; the temporary stream closes it at the end of the
    // statement.
    std::ofstream(file, std::ios::binary).put('x');
    return file;
}

std::filesystem::path writeTestWav(const std::filesystem::path& file, const TestWav& wav)
{
    std::filesystem::create_directories(file.parent_path());
    WavDescription d;
    d.sampleRate = wav.sampleRate;
    d.channels = wav.channels;
    d.bitsPerSample = 16;
    // The product is cut toward zero: 0.5 s at 8000 Hz gives 4000 frames.
    d.frames = static_cast<int64_t>(wav.seconds * static_cast<double>(wav.sampleRate));
    // Presence counts, not value, so a reference of 0 (midnight) is still written. 10:00:00 at
    // 8000 Hz would be 36000 * 8000 = 288000000.
    if (wav.timeReference) {
        BextInfo bext;
        bext.originationDate = "2024-05-01";
        bext.originationTime = "10:00:00";
        bext.timeReference = *wav.timeReference;
        d.bext = bext;
    }
    if (wav.ixmlRate) {
        IxmlInfo ixml;
        ixml.timecodeRate = *wav.ixmlRate;
        ixml.timecodeFlag = wav.dropFrameFlag ? "DF" : "NDF";
        d.ixml = ixml;
    }
    writeWav(file, d);
    return file;
}

SessionResult FakeRun::run()
{
    return body ? body(*this) : SessionResult{};
}

void FakeRun::release()
{
    // Setting the flag under the lock keeps a waiter from missing it between its check and its
    // wait. It stays set, so a later hold() returns at once.
    std::lock_guard lock(lock_);
    released_ = true;
    wake_.notify_all();
}

bool FakeRun::hold()
{
    std::unique_lock lock(lock_);
    // cancel() sets its flag without notifying, so the wait is cut into 5 ms slices to notice it.
    while (!released_ && !cancelled)
        wake_.wait_for(lock, std::chrono::milliseconds(5));
    return released_;
}

bool FakeRun::hold(std::chrono::milliseconds bound)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    std::unique_lock lock(lock_);
    while (!released_ && !cancelled && std::chrono::steady_clock::now() < end)
        wake_.wait_for(lock, std::chrono::milliseconds(5));
    return released_;
}

FakeSyncs::FakeSyncs(SessionModel& model, std::function<SessionResult(FakeRun&)> body)
    : runs_(std::make_shared<std::vector<std::shared_ptr<FakeRun>>>())
{
    // The lambda shares the vector of runs and does not capture this, so the factory still works
    // after the FakeSyncs is gone.
    model.setSyncFactory([runs = runs_, body = std::move(body)](SyncSetup setup) {
        auto run = std::make_shared<FakeRun>(std::move(setup));
        run->body = body;
        runs->push_back(run);
        return run;
    });
}

SessionResult makeResult(const std::string& name, int placed, int unplaced)
{
    SessionResult result;
    result.name = name;
    result.rate = FrameRate{25, 1};
    result.startFrame = 900000;
    // With 2 placed clips they start at 900000 and 900250, each 200 frames long, and the end is
    // 900750.
    result.endFrame = 900000 + 250 * (placed + 1);
    for (int i = 0; i < placed + unplaced; ++i) {
        PlacedClip clip;
        clip.url = "/shoot/CamA/A" + std::to_string(i + 1) + ".mov";
        clip.method = i < placed ? "Waveform" : "Not synced";
        if (i < placed)
            clip.recordFrame = 900000 + 250 * i;
        clip.duration = 200;
        clip.timelineDuration = 200;
        clip.track = "CamA";
        result.clips.push_back(clip);
    }
    // The track is added even when no clip is placed, and is then empty; unplaced clips appear
    // only in result.clips.
    SessionResult::VideoTrack track;
    track.name = "CamA";
    for (const PlacedClip& c : result.clips)
        if (c.isPlaced())
            track.clips.push_back(c);
    result.videoTracks.push_back(track);
    return result;
}

void setSyncableSession(SessionModel& model, const std::filesystem::path& root)
{
    SessionMaster master;
    master.url = root / "Sound" / "T1.wav";
    master.name = "T1";
    model.setMasters({master});
    SessionCamera camera;
    camera.name = "CamA";
    camera.folder = root / "CamA";
    camera.clips = {root / "CamA" / "A1.mov", root / "CamA" / "A2.mov"};
    model.setCameras({camera});
}

} // namespace kn::test
