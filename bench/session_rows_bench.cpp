// The session window with thousands of rows: a drop of many recordings, and
// of many camera folders, taken in as the window takes them (in the
// background, the window shown at its default size and painting), until every
// row is shown with its details. Then, on the full window: scrolling to the
// end and back, a key typed into a name field, the "Timecode from" menu
// opened (it lists every file to sync), a sync started and finished.
//
// Then the result of a sync: a result of many recordings (an item each, a
// clip each for a few cameras) shown when the sync ends, and scrolled
// through; the same with one recording whose 65,535 channels each became an
// item; and a real sync of a recording whose header claims 65,535 channels,
// from Sync until its result is shown.
//
// For each it prints the total time, the longest time the window's thread
// went without running its event loop (a 1 ms timer that should tick all
// along) and the most processor time the thread spent in one such stretch,
// which on a busy machine tells the program's own work from waiting its turn.
// Goals: no block of 100 ms or more, and the total time growing in proportion
// to the rows (the "per 1000 rows" column stays about the same).
//
//   session_rows_bench [recordings ...] [--cameras N] [--results N ...] [--no-wide]
//   (defaults 1000 5000 20000, --cameras 2000, --results 1000; --results 0 leaves the results out,
//    --no-wide the recording of 65,535 channels)
//
// The recordings are tiny WAV files with timecode, a hundred to a folder;
// the camera folders hold one empty clip each, a hundred to a shoot day. All
// are made in a temporary folder that is removed afterwards.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "WindowWatch.h"
#include "modelkit/ActivityLog.h"
#include "modelkit/SettingsStore.h"
#include "session/model/SessionModel.h"
#include "session/views/AudioRow.h"
#include "session/views/AudioSection.h"
#include "session/views/CameraRow.h"
#include "session/views/CameraSection.h"
#include "session/views/NameField.h"
#include "session/views/ResultRow.h"
#include "session/views/ResultView.h"
#include "session/views/SessionCard.h"
#include "session/views/SessionView.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"
#include "ui/style/Animations.h"
#include "ui/style/AppStyle.h"
#include "ui/widgets/CoalescedCall.h"

using namespace kn;
using kn::bench::BlockWatch;
using kn::bench::runEventsUntil;
using kn::bench::threadSeconds;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPerFolder = 100;

void buildWavs(const fs::path& root, int64_t count)
{
    test::WavDescription wav;
    wav.sampleRate = 8000;
    wav.bitsPerSample = 16;
    wav.frames = 80;
    test::BextInfo bext;
    bext.timeReference = 8000ull * 3600;
    wav.bext = bext;
    for (int64_t i = 0; i < count; ++i) {
        const fs::path folder = root / ("Card" + std::to_string(i / kPerFolder + 1));
        if (i % kPerFolder == 0)
            fs::create_directories(folder);
        test::writeWav(folder / ("T" + std::to_string(i + 1) + ".wav"), wav);
    }
}

void buildCameras(const fs::path& root, int64_t count)
{
    for (int64_t i = 0; i < count; ++i) {
        const fs::path folder = root / ("Day" + std::to_string(i / 100 + 1)) / ("Cam" + std::to_string(i % 100 + 1));
        fs::create_directories(folder);
        std::ofstream(folder / "C0001.mov").put('x');
    }
}

void runEventsFor(std::chrono::milliseconds span)
{
    runEventsUntil([] { return false; }, span);
}

struct Measure {
    double total = 0; // s
    double longest = 0;
    double busiest = 0;
};

// Runs `step`, then the event loop until `done` holds and no view refresh is
// pending; the time of that and the longest block meanwhile. The watch goes
// on for a moment after, so a block at the very end counts too.
Measure measure(BlockWatch& watch, const std::function<void()>& step, const std::function<bool()>& done)
{
    runEventsFor(std::chrono::milliseconds(30));
    watch.reset();
    const auto start = Clock::now();
    step();
    const bool finished = runEventsUntil([&] { return done() && CoalescedCall::pendingCalls() == 0; },
                                         std::chrono::minutes(30));
    Measure m;
    m.total = std::chrono::duration<double>(Clock::now() - start).count();
    runEventsFor(std::chrono::milliseconds(30));
    m.longest = watch.longest();
    m.busiest = watch.busiest();
    if (!finished)
        std::printf("   (did not finish)\n");
    return m;
}

void print(const char* what, const Measure& m, size_t rows = 0)
{
    std::printf("  %-36s %9.1f ms total", what, m.total * 1000);
    if (rows > 0)
        std::printf(" (%7.1f ms per 1000 rows)", m.total * 1000 * 1000 / static_cast<double>(rows));
    else
        std::printf("                          ");
    std::printf("   longest block %6.1f ms, most work in one block %6.1f ms   %s\n", m.longest * 1000,
                m.busiest * 1000, m.longest < 0.1 ? "goal met" : "GOAL MISSED");
}

// A sync that holds until released, so the window can be measured while it
// runs, and then gives its result.
class HeldRun : public SyncRun {
public:
    HeldRun(std::shared_ptr<std::atomic<bool>> release, std::shared_ptr<const SessionResult> result)
        : release_(std::move(release)), result_(std::move(result))
    {
    }
    SessionResult run() override
    {
        while (!*release_ && !cancelled_)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return *result_;
    }
    void cancel() override { cancelled_ = true; }

private:
    std::shared_ptr<std::atomic<bool>> release_;
    std::shared_ptr<const SessionResult> result_;
    std::atomic<bool> cancelled_ = false;
};

SessionResult emptyResult()
{
    SessionResult result;
    result.name = "Bench";
    result.rate = {25, 1};
    result.startFrame = 900000;
    result.endFrame = 900000 + 25 * 3600;
    return result;
}

struct Window {
    // `result`: what a sync gives; none: a real sync.
    explicit Window(const fs::path& dir, std::optional<SessionResult> result = emptyResult())
    {
        settings = std::make_unique<SettingsStore>(QString::fromStdString((dir / "Kestrelon.conf").string()));
        activityLog = std::make_unique<ActivityLog>(dir / "Logs");
        session = std::make_unique<SessionModel>(*settings, *activityLog);
        session->setPersist(false);
        if (result)
            session->setSyncFactory(
                [release = release, given = std::make_shared<const SessionResult>(std::move(*result))](
                    SyncSetup) -> std::shared_ptr<SyncRun> { return std::make_shared<HeldRun>(release, given); });
        view = std::make_unique<SessionView>(*session);
        view->resize(1280, 880);
        view->show();
        runEventsFor(std::chrono::milliseconds(50));
    }
    ~Window()
    {
        view.reset();
        session.reset();
    }

    std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<ActivityLog> activityLog;
    std::unique_ptr<SessionModel> session;
    std::unique_ptr<SessionView> view;
};

// What the window does with many rows once they are in: scrolling, typing,
// a sync. `fieldOf` finds the name field to type into, once back at the top.
void interactions(BlockWatch& watch, Window& w, const std::function<NameField*()>& fieldOf)
{
    QScrollBar& bar = *w.view->scroller().verticalScrollBar();
    print("scroll to the end", measure(watch, [&] { bar.setValue(bar.maximum()); }, [] { return true; }));
    print("scroll by a page, 20 times", measure(watch, [&] {
        for (int i = 0; i < 20; ++i) {
            bar.setValue(bar.value() - bar.pageStep());
            QCoreApplication::processEvents();
        }
    }, [] { return true; }));
    print("scroll to the top", measure(watch, [&] { bar.setValue(0); }, [] { return true; }));
    if (NameField* field = fieldOf()) {
        field->setFocus(Qt::OtherFocusReason);
        field->setCursorPosition(static_cast<int>(field->text().size()));
        const QString before = field->text();
        print("a key typed into a name field", measure(watch, [&] { QTest::keyClick(field, Qt::Key_X); }, [&] {
            return field->text() == before + QLatin1Char('x');
        }));
    }
    QComboBox& menu = w.view->sessionCard().clockPicker();
    print("the Timecode from menu opened", measure(watch, [&] { menu.showPopup(); }, [] { return true; }));
    print("and closed", measure(watch, [&] { menu.hidePopup(); }, [] { return true; }));
    SessionModel& s = *w.session;
    if (!s.canSync()) {
        std::printf("  (no sync: the session cannot be synced)\n");
        return;
    }
    print("Sync started", measure(watch, [&] { s.startSync(); }, [&] { return s.phase() == SessionModel::Phase::running; }));
    print("sync ended", measure(watch, [&] { *w.release = true; }, [&] { return s.phase() != SessionModel::Phase::running; }));
}

size_t shownAudioRows(SessionView& view)
{
    return view.masterSection().rows().size() + view.audioToSyncSection().rows().size();
}

void recordings(BlockWatch& watch, const fs::path& dir, const fs::path& sound, const fs::path& shoot, int64_t count)
{
    Window w(dir);
    SessionModel& s = *w.session;
    std::vector<fs::path> folders;
    for (int64_t i = 0; i < count; i += kPerFolder)
        folders.push_back(sound / ("Card" + std::to_string(i / kPerFolder + 1)));
    std::printf("%lld recordings\n", static_cast<long long>(count));
    const size_t lines = s.log().size();
    // The drop's own step: what the window runs when the files are let go.
    const Measure drop = measure(watch, [&] { s.addInBackground(folders); }, [&] {
        return s.log().size() > lines && !s.isTakingIn() && s.masterInfo().size() >= s.masters().size();
    });
    print("drop until every row is shown", drop, s.masters().size());
    std::printf("  (%zu master audio, %zu audio to sync; rows made: %zu)\n", s.referenceMasters().size(),
                s.audioToSync().size(), shownAudioRows(*w.view));
    // A camera, so that a sync can start.
    s.add({shoot / "Day1" / "Cam1"});
    runEventsFor(std::chrono::milliseconds(50));
    interactions(watch, w, [&w]() -> NameField* {
        for (AudioSection* card : {&w.view->masterSection(), &w.view->audioToSyncSection()})
            if (!card->rows().empty())
                return &card->rows().front()->nameField();
        return nullptr;
    });
}

void cameras(BlockWatch& watch, const fs::path& dir, const fs::path& shoot, int64_t count, const fs::path& sound)
{
    Window w(dir);
    SessionModel& s = *w.session;
    std::printf("%lld camera folders\n", static_cast<long long>(count));
    const size_t lines = s.log().size();
    const Measure drop = measure(watch, [&] { s.addInBackground({shoot}); },
                                 [&] { return s.log().size() > lines && !s.isTakingIn(); });
    print("drop until every row is shown", drop, s.cameras().size());
    std::printf("  (%zu cameras; rows made: %zu)\n", s.cameras().size(), w.view->cameraSection().rows().size());
    // One recording, so that a sync can start.
    s.add({sound / "Card1" / "T1.wav"});
    runEventsFor(std::chrono::milliseconds(50));
    interactions(watch, w, [&w]() -> NameField* {
        const std::vector<CameraRow*> rows = w.view->cameraSection().rows();
        return rows.empty() ? nullptr : &rows.front()->nameField();
    });
}

size_t resultRowsMade(SessionView& view)
{
    // Rows scrolled away are deleted on a later pass: count what is left.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return static_cast<size_t>(view.resultView().findChildren<ResultRow*>().size());
}

// A result of `recordings` recordings placed by waveform (every seventh with
// remarks that wrap), and as many clips over ten cameras, a few left out.
SessionResult manyResult(int64_t recordings)
{
    SessionResult r = emptyResult();
    for (int64_t i = 0; i < recordings; ++i) {
        PlacedAudio a;
        a.trackName = "T" + std::to_string(i + 1);
        a.url = "/shoot/Sound/Card" + std::to_string(i / kPerFolder + 1) + "/T" + std::to_string(i + 1) + ".wav";
        a.trueStart = 900000 + double(i) * 10.25;
        a.recordFrame = 900000 + i * 10;
        a.method = "Waveform (no timecode, 87%)";
        if (i % 7 == 3)
            a.note = "Recorder clock drift 41 ppm: placed for the middle, \u00b10.8 frames at the ends \u00b7 "
                     "Recorded together with 3 other file(s) \u00b7 Sample-accurate: +0.42 ms, speed 99.9959 %";
        r.audio.push_back(a);
    }
    r.videoTracks.resize(10);
    for (size_t t = 0; t < r.videoTracks.size(); ++t)
        r.videoTracks[t].name = "Cam" + std::to_string(t + 1);
    for (int64_t i = 0; i < recordings; ++i) {
        PlacedClip c;
        c.url = "/shoot/Cam" + std::to_string(i % 10 + 1) + "/C" + std::to_string(i + 1) + ".MP4";
        c.camera = static_cast<int>(i % 10);
        c.method = "Waveform";
        if (i % 97 == 5) {
            c.method = "Not synced";
            c.note = "No waveform match and no timecode to trust";
        } else {
            c.recordFrame = 900000 + i * 10;
            r.videoTracks[static_cast<size_t>(i % 10)].clips.push_back(c);
        }
        r.clips.push_back(c);
    }
    return r;
}

// One recording whose every channel became an item, as a header claiming
// 65,535 channels gave before a file's channels were bounded.
SessionResult wideResult()
{
    SessionResult r = emptyResult();
    for (int i = 0; i < 65535; ++i) {
        PlacedAudio a;
        a.trackName = "WIDE " + std::to_string(i + 1);
        a.url = "/shoot/Sound/WIDE.WAV";
        a.trueStart = 900000;
        a.recordFrame = 900000;
        a.method = "Master audio (its own timecode)";
        r.audio.push_back(a);
    }
    PlacedClip c;
    c.url = "/shoot/CamA/C0001.MP4";
    c.method = "Not synced";
    c.note = "No waveform match and no timecode to trust";
    r.clips.push_back(c);
    r.videoTracks.push_back({"CamA", {}});
    return r;
}

// The sync's end with this result: the window shows it; then scrolling through it.
void result(BlockWatch& watch, const fs::path& dir, const fs::path& sound, const fs::path& shoot, const char* what,
            SessionResult given)
{
    const size_t items = given.audio.size() + given.clips.size();
    Window w(dir, std::move(given));
    SessionModel& s = *w.session;
    std::printf("%s\n", what);
    s.add({sound / "Card1" / "T1.wav", shoot / "Day1" / "Cam1"});
    runEventsFor(std::chrono::milliseconds(50));
    print("Sync started", measure(watch, [&] { s.startSync(); }, [&] { return s.phase() == SessionModel::Phase::running; }));
    print("sync ended until the result is shown", measure(watch, [&] { *w.release = true; }, [&] {
        return s.phase() != SessionModel::Phase::running && w.view->resultView().isVisible();
    }), items);
    std::printf("  (%zu result rows made)\n", resultRowsMade(*w.view));
    QScrollBar& bar = *w.view->scroller().verticalScrollBar();
    print("scroll to the end of the result", measure(watch, [&] { bar.setValue(bar.maximum()); }, [] { return true; }));
    print("scroll up by a page, 20 times", measure(watch, [&] {
        for (int i = 0; i < 20; ++i) {
            bar.setValue(bar.value() - bar.pageStep());
            QCoreApplication::processEvents();
        }
    }, [] { return true; }));
    print("scroll to the top", measure(watch, [&] { bar.setValue(0); }, [] { return true; }));
    print("the window made narrower", measure(watch, [&] { w.view->resize(1000, 880); }, [] { return true; }));
    std::printf("  (%zu result rows made)\n", resultRowsMade(*w.view));
}

// A real sync of a master whose header claims 65,535 channels, and a camera
// whose one clip holds nothing to match.
void wideRecording(BlockWatch& watch, const fs::path& dir, const fs::path& shoot)
{
    test::WavDescription wav;
    wav.sampleRate = 48000;
    wav.bitsPerSample = 16;
    wav.channels = 65535;
    wav.frames = 16;
    test::BextInfo bext;
    bext.timeReference = 48000ull * 36000;
    wav.bext = bext;
    const fs::path file = dir / "Wide" / "WIDE.WAV";
    fs::create_directories(file.parent_path());
    test::writeWav(file, wav);

    Window w(dir, std::nullopt);
    SessionModel& s = *w.session;
    std::printf("a real sync of a recording whose header claims 65,535 channels\n");
    s.add({file, shoot / "Day1" / "Cam1"});
    runEventsFor(std::chrono::milliseconds(50));
    print("Sync until the result is shown", measure(watch, [&] { s.startSync(); }, [&] {
        return s.phase() != SessionModel::Phase::running && (!s.result() || w.view->resultView().isVisible());
    }));
    std::printf("  (%s; %zu audio items; %zu result rows made)\n",
                s.result() ? "finished" : qUtf8Printable(s.message()), s.result() ? s.result()->audio.size() : 0,
                resultRowsMade(*w.view));
    QScrollBar& bar = *w.view->scroller().verticalScrollBar();
    print("scroll to the end of the result", measure(watch, [&] { bar.setValue(bar.maximum()); }, [] { return true; }));
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int64_t> counts;
    int64_t cameraFolders = 2000;
    std::vector<int64_t> results;
    bool wide = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cameras") == 0 && i + 1 < argc)
            cameraFolders = std::max<int64_t>(0, std::atoll(argv[++i]));
        else if (std::strcmp(argv[i], "--results") == 0 && i + 1 < argc)
            results.push_back(std::max<int64_t>(0, std::atoll(argv[++i])));
        else if (std::strcmp(argv[i], "--no-wide") == 0)
            wide = false;
        else
            counts.push_back(std::max<int64_t>(0, std::atoll(argv[i])));
    }
    if (counts.empty())
        counts = {1000, 5000, 20000};
    if (results.empty())
        results = {1000};

    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    test::TempDir dir;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("HOME", dir.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
    std::filesystem::create_directories(dir / "runtime");
    std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    // The offscreen platform says so for every window that sets a size limit.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (!text.contains(QStringLiteral("propagateSizeHints")))
            std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, text)));
    });
    QApplication app(argc, argv);
    applyAppStyle(app);
    Animations::setEnabled(false);

    const fs::path sound = dir / "Sound";
    const fs::path shoot = dir / "Cameras";
    buildWavs(sound, std::max<int64_t>(*std::max_element(counts.begin(), counts.end()), 1));
    buildCameras(shoot, std::max<int64_t>(cameraFolders, 1));

    BlockWatch watch;
    for (const int64_t count : counts)
        if (count > 0)
            recordings(watch, dir.path(), sound, shoot, count);
    if (cameraFolders > 0)
        cameras(watch, dir.path(), shoot, cameraFolders, sound);
    for (const int64_t count : results) {
        if (count == 0)
            continue;
        const std::string what = "the result of " + std::to_string(count) + " recordings";
        result(watch, dir.path(), sound, shoot, what.c_str(), manyResult(count));
    }
    if (wide) {
        result(watch, dir.path(), sound, shoot, "the result of one recording with 65,535 channels, an item each",
               wideResult());
        wideRecording(watch, dir.path(), shoot);
    }
    return 0;
}
