/*
 * Gives the tests a session model that works on a temporary settings file and log folder, and ways
 * to bring it into a wanted state without media files. A result can be handed over directly, or
 * come through a real sync whose factory returns a scripted run. Such a run either answers at once
 * or blocks until it is cancelled. The steps that change the model end by settling the event loop,
 * so a test can look at views straight afterwards. The results and the log are written out by
 * hand, and the tests compare against their exact numbers and order.
 */
#include "ResultHarness.h"

#include <condition_variable>
#include <mutex>

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QThread>
#include <QTime>
#include <QWidget>

#include <gtest/gtest.h>

#include "session/sync/SyncCancelled.h"
#include "support/qt/EventLoop.h"
#include "ui/style/Animations.h"
#include "ui/style/AppStyle.h"
#include "ui/widgets/CoalescedCall.h"

namespace kn::test {

void useViewStyle()
{
    // The static initialiser runs on the first call only; later calls find it done. It
    // dereferences qApp, so a QApplication must exist before the first call.
    static const bool applied = [] {
        applyAppStyle(*qApp);
        Animations::setEnabled(false);
        return true;
    }();
    (void)applied;
}

void settle()
{
    // Five seconds is an upper bound, so a call that keeps renewing itself cannot hang the test.
    // Reaching it is not reported: the function returns as usual and the test's own checks have to
    // notice.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Lets a little time pass when calls are still pending, so that the loop does not spin at
        // full load until they fall due.
        if (CoalescedCall::pendingCalls() > 0)
            QThread::msleep(2);
    } while (CoalescedCall::pendingCalls() > 0 && std::chrono::steady_clock::now() < end);
    // One more pass for events that the last coalesced calls have themselves posted.
    QCoreApplication::processEvents();
}

QString savePicture(QWidget& widget, const QString& name)
{
    // Creates missing parent folders too, and succeeds when the folder is already there.
    QDir().mkpath(QStringLiteral(KN_PICTURE_DIR));
    const QString path = QStringLiteral(KN_PICTURE_DIR "/") + name + QStringLiteral(".png");
    // An EXPECT rather than an ASSERT: an ASSERT needs a void function, and the path is returned
    // even when saving failed.
    EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
    return path;
}

std::chrono::system_clock::time_point localTime(int hour, int minute, int second)
{
    // A QDateTime made from a date and a time is in local time, so the hour given is the hour a
    // local clock shows. The date is read at each call, so two calls on either side of midnight
    // lie a day apart.
    const QDateTime moment(QDate::currentDate(), QTime(hour, minute, second));
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(moment.toMSecsSinceEpoch()));
}

// Members are built in the order the class declares them, not in the order written here. The
// folder must come first, then the settings and the log, because the model is built from both.
ResultHarness::ResultHarness()
    : settings_(std::make_unique<SettingsStore>(QString::fromStdString((dir_ / "Kestrelon.conf").string()))),
      activityLog_(std::make_unique<ActivityLog>(dir_ / "Logs")),
      model_(std::make_unique<SessionModel>(*settings_, *activityLog_))
{
}

ResultHarness::~ResultHarness()
{
    // A held run still waiting ends with the model, which cancels it.
    model_.reset();
}

void ResultHarness::setClock(std::chrono::system_clock::time_point now, bool ticking)
{
    // The time lives behind a shared pointer because the function object may be copied. All copies
    // then advance the same clock instead of each keeping its own.
    auto moment = std::make_shared<std::chrono::system_clock::time_point>(now);
    model_->desktop().now = [moment, ticking] {
        // The reading is taken before the tick, so the first one is exactly the time set: starting
        // at 14:05:02, readings give 14:05:02, 14:05:03, 14:05:04.
        const auto at = *moment;
        if (ticking)
            *moment += std::chrono::seconds(1);
        return at;
    };
}

void ResultHarness::finishWith(const SessionResult& result)
{
    // Goes past the factory and the run altogether, so no session files are needed, unlike in
    // runSync.
    model_->syncFinished(result);
    settle();
}

namespace {

// A sync that gives its result at once.
class CannedRun : public SyncRun {
public:
    explicit CannedRun(SessionResult result) : result_(std::move(result)) {}
    SessionResult run() override { return result_; }
    // Nothing to stop, since run() never waits.
    void cancel() override {}

private:
    SessionResult result_;
};

} // namespace

// A sync that reports one step and then waits until it is cancelled, as a
// long analysis does.
class HeldRun : public SyncRun {
public:
    HeldRun(SyncSetup setup, std::string step, double fraction)
        : setup_(std::move(setup)), step_(std::move(step)), fraction_(fraction)
    {
    }
    SessionResult run() override
    {
        // Reported before the lock is taken, so the callback runs without mutex_ held and may
        // itself lead to cancel() or cancelled() without a deadlock.
        setup_.onProgress(step_, fraction_);
        std::unique_lock lock(mutex_);
        // The predicate covers two cases: a cancel that came before the wait began, which ends it
        // at once, and a wake-up without a cancel, which goes back to waiting.
        stopped_.wait(lock, [this] { return cancelled_; });
        // The only way out of the wait. This run never returns a result; it ends as a cancelled
        // sync does.
        throw SyncCancelled();
    }
    void cancel() override
    {
        {
            // The lock is released before the notification, so the woken thread can take the mutex
            // straight away. Cancelling twice does no harm, as the flag just stays true.
            const std::lock_guard lock(mutex_);
            cancelled_ = true;
        }
        stopped_.notify_all();
    }
    bool cancelled() const
    {
        const std::lock_guard lock(mutex_);
        return cancelled_;
    }

private:
    SyncSetup setup_;
    std::string step_;
    double fraction_;
    // Mutable so that the const cancelled() can lock it; the flag is written and read on different
    // threads.
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool cancelled_ = false;
};

void ResultHarness::giveSessionFiles()
{
    SessionModel& m = *model_;
    // Only the master list decides. Once it holds something, the cameras are left as they are too,
    // so files a test has set up itself are not replaced.
    if (m.masters().empty()) {
        SessionMaster master;
        master.url = dir_ / "Sound" / "T01.WAV";
        master.name = "T01";
        m.setMasters({master});
        SessionCamera camera;
        camera.name = "CamA";
        camera.folder = dir_ / "CamA";
        camera.clips = {dir_ / "CamA" / "A001.mov"};
        m.setCameras({camera});
    }
}

void ResultHarness::runSync(const SessionResult& result)
{
    SessionModel& m = *model_;
    // The factory has to be in place before startSync(). It holds its own copy of the result and
    // ignores the setup, so no progress is reported.
    m.setSyncFactory([result](SyncSetup) { return std::make_shared<CannedRun>(result); });
    giveSessionFiles();
    m.startSync();
    // A failed ASSERT leaves only this function, not the calling test, which goes on with its next
    // statement.
    ASSERT_EQ(m.phase(), SessionModel::Phase::running);
    ASSERT_TRUE(waitUntil([&] { return m.phase() != SessionModel::Phase::running; }, std::chrono::seconds(20)));
    settle();
}

void ResultHarness::startHeldSync(const std::string& step, double fraction)
{
    SessionModel& m = *model_;
    m.setSyncFactory([this, step, fraction](SyncSetup setup) {
        // Kept beside the model's own reference so that heldCancelled() can ask the run later. A
        // second held sync replaces the first here.
        held_ = std::make_shared<HeldRun>(std::move(setup), step, fraction);
        return held_;
    });
    giveSessionFiles();
    m.startSync();
    ASSERT_EQ(m.phase(), SessionModel::Phase::running);
    // Seeing the step's name proves that the report has travelled from the run to the model. The
    // step must differ from the name shown before it, or the wait would end too early.
    ASSERT_TRUE(waitUntil([&] { return m.phaseName() == QString::fromStdString(step); }, std::chrono::seconds(20)));
    settle();
}

bool ResultHarness::heldCancelled() const
{
    // False as well when no held sync has been started, since held_ is then null.
    return held_ && held_->cancelled();
}

namespace {

// A clip without a record frame is one the sync could not place. The length is the same for every
// clip: 1500 frames, one minute at 25 fps.
PlacedClip clip(const std::string& path, int camera, const std::string& method, std::optional<int64_t> record,
                const std::string& note = {})
{
    PlacedClip c;
    c.url = path;
    c.camera = camera;
    c.method = method;
    c.recordFrame = record;
    c.duration = 1500;
    c.timelineDuration = 1500;
    c.note = note;
    return c;
}

// The true start keeps its fraction of a frame, while the record frame is the nearest whole one:
// 903409.62 becomes 903410, and 903279.37 becomes 903279. Channels count from zero.
PlacedAudio audio(const std::string& track, const std::string& path, std::vector<int> channels, double trueStart,
                  const std::string& method, const std::string& note = {})
{
    PlacedAudio a;
    a.trackName = track;
    a.url = path;
    a.channels = std::move(channels);
    a.trueStart = trueStart;
    a.recordFrame = std::llround(trueStart);
    a.mediaStart = trueStart;
    a.mediaDuration = 70000;
    a.method = method;
    a.note = note;
    return a;
}

// An item cut by the sample-accurate pass into `count` pieces at a speed.
std::vector<PlacedAudio> cutInto(PlacedAudio item, int count, double speed, double length)
{
    std::vector<PlacedAudio> pieces;
    // The start of the uncut item, shared by all pieces, so each can be placed relative to the
    // same origin.
    const double content = item.trueStart;
    for (int i = 0; i < count; ++i) {
        PlacedAudio piece = item;
        // The first piece keeps the item's id, start and note. Later ones need an id of their own,
        // as copying the item would repeat it.
        if (i > 0) {
            piece.id = Uuid::random();
            // Each piece begins exactly where the one before it ended, so there is neither gap nor
            // overlap. Reading cutOut is valid because every piece gets one before it is stored.
            piece.trueStart = *pieces.back().cutOut;
            piece.recordFrame = std::llround(piece.trueStart);
            piece.note = "Sample-accurate piece " + std::to_string(i + 1) + ": +0.0" + std::to_string(3 + i) + " ms";
        }
        piece.content = content;
        // Measured from the common origin, not from the previous piece. For an item at 903409.62
        // and a length of 21000, the pieces end at 924409.62, 945409.62 and 966409.62.
        piece.cutOut = content + length * (i + 1);
        piece.srcIn = (piece.trueStart - content) / 25.0;
        piece.speed = speed;
        piece.piece = i;
        pieces.push_back(piece);
    }
    return pieces;
}

// hh:mm:ss:ff at a nominal rate, as a frame count.
int64_t at(int fps, int h, int m, int s, int f)
{
    // Plain counting without dropped frames: 10:02:11:04 at 25 is 36131 seconds times 25 plus 4,
    // or 903279. The cast makes the whole sum 64-bit.
    return (int64_t(h) * 3600 + m * 60 + s) * fps + f;
}

} // namespace

SessionResult allPlacedResult()
{
    SessionResult r;
    r.name = "Hochzeit Berger \u2013 Trauung";
    r.rate = FrameRate{25, 1};
    r.startFrame = at(25, 10, 2, 11, 4);
    r.endFrame = at(25, 10, 48, 37, 19);

    const std::string sound = "/Volumes/SOUND_0615/";
    const std::string master = "Master audio (its own timecode)";
    // Both tracks use the same file and the same start and differ only in channel, so they must
    // stay in step.
    r.audio.push_back(audio("Boom", sound + "ZOOM F8n/240615_T03.WAV", {0}, r.startFrame + 0.37, master));
    r.audio.push_back(audio("Lav Anna", sound + "ZOOM F8n/240615_T03.WAV", {1}, r.startFrame + 0.37, master,
                            "Channel 3 left out (silent or timecode)"));
    PlacedAudio tascam =
        audio("Lav Pfarrer", sound + "Tascam DR-10L/TASCAM_0042.WAV", {0}, at(25, 10, 2, 16, 9) + 0.62,
              "Waveform (no timecode, 93%)",
              "Sample-accurate: +0.42 ms, clock +12.3 ppm (speed 99.99877%), 2 cuts at quiet moments; loud moments "
              "within 1 ms: 61% \u2192 94% (212 of 240 checks were loud)");
    for (const PlacedAudio& piece : cutInto(tascam, 3, 99.99877, 21000))
        r.audio.push_back(piece);

    const std::string fx3 = "/Volumes/FX3_A/PRIVATE/M4ROOT/CLIP/";
    const std::string gh6 = "/Volumes/GH6_B/DCIM/100_PANA/";
    const std::string pocket = "/Volumes/POCKET6K/";
    const std::string gimbal = "/Volumes/DJI_RS3/DCIM/100MEDIA/";
    PlacedAudio camSound = audio("FX3 A audio", fx3 + "C0041.MP4", {}, r.startFrame, "Camera sound (Waveform)");
    // The camera number is the position of its track in videoTracks below. Camera sound leaves
    // channels empty and fills sources instead.
    camSound.camera = 0;
    camSound.sources = {{0, 0}, {0, 1}};
    r.audio.push_back(camSound);

    const std::vector<PlacedClip> a = {
        clip(fx3 + "C0041.MP4", 0, "Waveform", r.startFrame),
        clip(fx3 + "C0042.MP4", 0, "Waveform", at(25, 10, 10, 35, 5)),
        clip(fx3 + "C0043.MP4", 0, "Waveform", at(25, 10, 21, 48, 10), "Camera clock drift \u22128 ppm"),
        clip(fx3 + "C0044.MP4", 0, "LTC", at(25, 10, 32, 0, 3), "No waveform match \u00B7 placed by LTC"),
    };
    const std::vector<PlacedClip> b = {
        clip(gh6 + "P1000734_Trauung_Ringtausch_Totale_4K50p_10bit_VLog.MOV", 1, "Waveform", at(25, 10, 2, 20, 0),
             "Shot at 50 fps: 2 frames of its own per timeline frame"),
        clip(gh6 + "P1000735.MOV", 1, "Waveform", at(25, 10, 14, 2, 17)),
        clip(gh6 + "P1000736.MOV", 1, "Waveform", at(25, 10, 29, 41, 8),
             "Low confidence (54%): check it by ear"),
    };
    const std::vector<PlacedClip> c = {
        clip(pocket + "A012_06151432_C004.braw", 2, "Own timecode", at(25, 10, 5, 0, 0)),
        clip(pocket + "A012_06151502_C005.braw", 2, "Own timecode", at(25, 10, 35, 12, 21)),
    };
    const std::vector<PlacedClip> d = {
        clip(gimbal + "DJI_20240615143311_0007_D.MP4", 3, "Waveform", at(25, 10, 40, 2, 2)),
    };
    // The flat list and the tracks are filled from the same vectors, so they agree. Their 4, 3, 2
    // and 1 clips make the 10 of 10 that the picture test expects.
    for (const auto* list : {&a, &b, &c, &d})
        r.clips.insert(r.clips.end(), list->begin(), list->end());
    r.videoTracks = {{"FX3 A", a}, {"GH6 B", b}, {"Pocket 6K", c}, {"Gimbal", d}};
    r.issues = {"P1000736.MOV: low confidence (54%)"};
    return r;
}

SessionResult unplacedResult()
{
    SessionResult r;
    r.name = "Dreh 2024-03-02 Werkstatt";
    // The exact rate is a fraction, but timecode counts in whole frames, so the calls to at() use
    // the nominal 24: 01:00:00:00 is frame 86400.
    r.rate = FrameRate{24000, 1001};
    r.startFrame = at(24, 1, 0, 0, 0);
    r.endFrame = at(24, 1, 42, 17, 3);

    const std::string root = "/media/mara/Dreh 2024-03-02/";
    PlacedAudio mix = audio("Ton Mix", root + "Ton/MixPre-6 II/SD_0302_Take07.WAV", {0, 1}, r.startFrame,
                            "Sound reference (no timecode)", "Recorded together with 1 other file(s)");
    // This must stay the first audio entry, and the cut item must follow it: cutShortResult()
    // takes front(), and the picture test takes entry 1.
    r.audio.push_back(mix);
    PlacedAudio lav = audio("Funk Lav", root + "Ton/Sennheiser AVX/AVX_20240302_101512.wav", {0},
                            at(24, 1, 0, 3, 11) + 0.25, "Waveform (no timecode, 88%)",
                            "Sample-accurate: \u22120.17 ms, clock \u22124.1 ppm (speed 100.00041%), 1 cut at a "
                            "quiet moment");
    for (const PlacedAudio& piece : cutInto(lav, 2, 100.00041, 30000))
        r.audio.push_back(piece);
    PlacedAudio camSound = audio("Kamera A audio", root + "Kamera A/A001C003_240302_R2KX.mov", {},
                                 at(24, 1, 0, 0, 12), "Camera sound (Waveform)",
                                 "Timecode audio on track 1 ch 2 left out");
    camSound.camera = 0;
    camSound.sources = {{0, 0}};
    r.audio.push_back(camSound);

    const std::string fx6 = root + "Kamera B/PRIVATE/M4ROOT/CLIP/";
    const std::vector<PlacedClip> a = {
        clip(root + "Kamera A/A001C003_240302_R2KX.mov", 0, "Waveform", at(24, 1, 0, 0, 12)),
        clip(root + "Kamera A/A001C004_240302_R2KX.mov", 0, "Waveform", at(24, 1, 12, 40, 2)),
        clip(root + "Kamera A/A001C005_240302_R2KX.mov", 0, "Waveform", at(24, 1, 31, 7, 19)),
    };
    const PlacedClip b1 = clip(fx6 + "FX6B0112.MP4", 1, "LTC", at(24, 1, 0, 1, 4));
    const PlacedClip b2 = clip(fx6 + "FX6B0113.MP4", 1, "LTC", at(24, 1, 20, 55, 16));
    // Three clips have no record frame. They go into r.clips but not into a video track.
    const PlacedClip b3 = clip(fx6 + "FX6B0114.MP4", 1, "Not synced", std::nullopt,
                               "No waveform match and no timecode to trust");
    const PlacedClip drone = clip(root + "Drohne/DJI_20240302152207_0031_D.MP4", 2, "Not synced", std::nullopt,
                                  "No audio track to match, and its own clock is not timecode");
    const PlacedClip g1 = clip(root + "GoPro/GX010245.MP4", 3, "Own timecode", at(24, 1, 38, 0, 0));
    const PlacedClip g2 = clip(root + "GoPro/GX020245.MP4", 3, "Not synced", std::nullopt,
                               "Its sound could not be read: the file ends early (was the recording interrupted?)");
    r.clips = a;
    r.clips.insert(r.clips.end(), {b1, b2, b3, drone, g1, g2});
    // The tracks hold only the placed clips, 3, 2, 0 and 1, which gives the 6 of 9 in the summary.
    // A camera with nothing placed keeps its track, empty.
    r.videoTracks = {{"Kamera A", a}, {"Kamera B", {b1, b2}}, {"Drohne", {}}, {"GoPro", {g1}}};
    r.unplacedAudio = {{root + "Ton/Wild track Regen.wav", "No waveform match: its sound is not in the master audio"}};
    return r;
}

SessionResult cutShortResult()
{
    SessionResult r = unplacedResult();
    // A reference into r, which is this function's own copy. Taking the path from it keeps the
    // entry below tied to the same file.
    PlacedAudio& mix = r.audio.front();
    r.cutShortAudio = {{mix.url, 2514.25, 6137.5}};
    for (PlacedClip& clip : r.clips) {
        // Changing the note in r.clips is enough: this clip was not placed, so no video track
        // holds a second copy of it.
        if (clip.url.filename() == "FX6B0114.MP4")
            clip.note = "Its sound lies past the end of SD_0302_Take07.WAV, which was cut short";
    }
    return r;
}

std::vector<LoggedLine> syncLog()
{
    using L = Issue::Severity;
    // Entries with only a text get the level info from the default in LoggedLine. The order
    // matters, because the log pane test adds the last three lines separately and compares the
    // last one with what the pane shows.
    return {
        {"Added 3 audio file(s) and 4 camera folder(s)"},
        {"Skipped 2 THM file(s): Kestrelon can't read the sound in this format yet", L::warning},
        {"Sample-accurate is on: every audio track is measured against the master audio every few seconds. "
         "This takes longer."},
        {"Sync started: 3 audio file(s), 4 camera(s), 11 clip(s). Nothing is written to any media file."},
        {"Reading the audio files"},
        {"240615_T03.WAV: 48 kHz, 24-bit, 3 channels, 47 min 12 s, timecode 10:02:11:04 at 25 fps"},
        {"TASCAM_0042.WAV: 48 kHz, 24-bit, 1 channel, 44 min 50 s, no timecode"},
        {"Master audio (the clock): 240615_T03.WAV. Everything else is lined up to it by waveform"},
        {"1 audio file(s) without timecode in Tascam DR-10L: placed by waveform"},
        {"Reading the camera clips"},
        {"Mixed frame rates: 25 fps (8 clips), 50 fps (3 clips)"},
        {"Timeline: 25 fps, from the master audio's timecode"},
        {"FX3 A: 4 clip(s), sound on 2 tracks"},
        {"GH6 B: 3 clip(s), sound on 1 track"},
        {"Pocket 6K: 2 clip(s), sound on 1 track"},
        {"Gimbal: 1 clip(s), sound on 1 track"},
        {"Matching the camera sound against the master audio"},
        {"C0041.MP4: placed at 10:02:11:04, 98% (6 of 6 windows agree)"},
        {"C0042.MP4: placed at 10:10:35:05, 97% (6 of 6 windows agree)"},
        {"C0043.MP4: placed at 10:21:48:10, 95% (5 of 6 windows agree), clock drift \u22128 ppm"},
        {"C0044.MP4: no waveform match (the sound is wind noise only)", L::warning},
        {"C0044.MP4: placed by LTC at 10:32:00:03"},
        {"P1000734_Trauung_Ringtausch_Totale_4K50p_10bit_VLog.MOV: placed at 10:02:20:00, 91% (6 of 6 windows "
         "agree)"},
        {"P1000735.MOV: placed at 10:14:02:17, 89% (5 of 6 windows agree)"},
        {"P1000736.MOV: low confidence, 54% (3 of 6 windows agree); check it by ear", L::warning},
        {"GH6 B: its own clock is +3.84 s off the audio; the clips are placed by waveform"},
        {"Pocket 6K: its own timecode agrees with the audio, so it is real timecode"},
        {"A012_06151432_C004.braw: placed by its own timecode at 10:05:00:00"},
        {"A012_06151502_C005.braw: placed by its own timecode at 10:35:12:21"},
        {"DJI_20240615143311_0007_D.MP4: placed at 10:40:02:02, 84% (5 of 6 windows agree)"},
        {"TASCAM_0042.WAV: placed at 10:02:16:09, 93%"},
        {"Lav Pfarrer (TASCAM_0042.WAV): Sample-accurate: +0.42 ms, clock +12.3 ppm (speed 99.99877%), 2 cuts at "
         "quiet moments; loud moments within 1 ms: 61% \u2192 94% (212 of 240 checks were loud)"},
        {"Boom (240615_T03.WAV): Sample-accurate: the master audio itself, left as placed"},
        {"C0045.MP4: its sound could not be read (Invalid data found when processing input)", L::error},
        {"Building the video tracks: FX3 A, GH6 B, Pocket 6K, Gimbal"},
        {"Sync finished in 84 s: 10 of 11 clips placed", L::warning},
        {"P1000736.MOV: low confidence (54%)", L::warning},
        {"Timeline saved: /home/mara/Projekte/Hochzeit Berger/Hochzeit Berger \u2013 Trauung - synced.otio "
         "(+ report Hochzeit Berger \u2013 Trauung - synced.txt)"},
        {"Sending to DaVinci Resolve"},
        {"DaVinci Resolve could not be reached: is it running, with external scripting set to Local?", L::error},
    };
}

} // namespace kn::test
