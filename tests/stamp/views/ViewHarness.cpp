/*
 * Helpers that bring an AppModel and its widgets into a known state for the view tests and read
 * back what the widgets show. Rows reach the model the usual way first: small placeholder files
 * are created and added, and once the model has settled, each clip is replaced by the row that the
 * test wants. Refreshes run through the event loop, so settle() has to run between a change and a
 * look at a widget. HeldScan blocks the reading of headers, so that the scanning phase lasts as
 * long as a test needs it.
 */
#include "ViewHarness.h"

#include <condition_variable>
#include <fstream>
#include <mutex>

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QThread>

#include "ui/style/Animations.h"
#include "ui/style/AppStyle.h"
#include "ui/widgets/ClampedLabel.h"
#include "ui/widgets/CoalescedCall.h"

namespace kn::test {

void useViewStyle()
{
    // A static local is initialised once, so later calls do nothing. The QApplication must already
    // exist at the first call, because qApp is dereferenced here.
    static const bool applied = [] {
        applyAppStyle(*qApp);
        Animations::setEnabled(false);
        return true;
    }();
    (void)applied;
}

void settle()
{
    // Views refresh on the loop, at most every few dozen milliseconds: wait
    // until none has a refresh waiting.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The time limit keeps a refresh that never ends from hanging the test. When it runs out the
    // function returns without a failure, and the test's own checks have to notice.
    do {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (CoalescedCall::pendingCalls() > 0)
            QThread::msleep(2);
    } while (CoalescedCall::pendingCalls() > 0 && std::chrono::steady_clock::now() < end);
    QCoreApplication::processEvents();
}

void touchFiles(const std::vector<std::filesystem::path>& files)
{
    for (const auto& file : files) {
        std::filesystem::create_directories(file.parent_path());
        // A file that already exists keeps its content. A new one gets a single zero byte, just
        // enough for its path to exist.
        if (!std::filesystem::exists(file))
            std::ofstream(file).put('\0');
    }
}

void giveRows(AppModel& model, const std::vector<ClipResult>& rows)
{
    std::vector<std::filesystem::path> files;
    for (const ClipResult& row : rows)
        files.push_back(row.id);
    touchFiles(files);
    // Counted before the files are added, so that the wait below can ask for one line more than
    // there was. This lets giveRows be called again on the same model.
    const size_t before = countLinesStartingWith(model, QStringLiteral("Camera: "));
    model.add(files, false);
    // A failed ASSERT leaves only this function; the calling test goes on, with the model's own
    // rows in place of the given ones.
    ASSERT_TRUE(waitUntilSettled(model, before + 1));
    for (const ClipResult& row : rows)
        model.replaceClip(row);
    settle();
}

ClipResult clipRow(const std::filesystem::path& path, ClipResult::Status status, double confidence,
                   std::optional<int64_t> proposedFrames)
{
    ClipResult row(path);
    row.status = status;
    row.confidence = confidence;
    row.rate = FrameRate{25, 1};
    row.duration = 12;
    if (proposedFrames)
        row.proposed = Timecode{*proposedFrames, FrameRate{25, 1}, false};
    // Only matched rows start out ticked. A test that needs something else changes it afterwards,
    // as the last of the ten rows does.
    row.selected = status == ClipResult::Status::matched;
    return row;
}

struct HeldScan::Gate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
};

HeldScan::HeldScan(AppModel& model, const std::filesystem::path& folder)
    : model_(model), gate_(std::make_shared<Gate>())
{
    // The hook holds its own share of the gate, so the lock and the condition stay alive for a
    // reader that is still inside the hook, whatever happens to the HeldScan object.
    model_.setHeaderReadHookForTesting([gate = gate_](uint64_t) {
        std::unique_lock lock(gate->lock);
        gate->opened.wait(lock, [&] { return gate->open; });
    });
    const auto wav = folder / "Held.wav";
    touchFiles({wav});
    model_.add({wav}, true);
    EXPECT_EQ(model_.phase(), AppModel::Phase::scanning);
}

HeldScan::~HeldScan()
{
    release();
}

void HeldScan::release()
{
    {
        // The lock covers only the flag. It must be free again before the wait below, because a
        // blocked reader needs it to leave its own wait. A second call finds the gate open and
        // returns, so the destructor may follow an explicit release.
        std::lock_guard lock(gate_->lock);
        if (gate_->open)
            return;
        gate_->open = true;
    }
    gate_->opened.notify_all();
    EXPECT_TRUE(waitUntil([&] { return model_.phase() != AppModel::Phase::scanning; }));
    // Removed only after scanning has ended, when no held header read is waiting any longer.
    model_.setHeaderReadHookForTesting({});
}

std::vector<ClipResult> tenRows(const std::filesystem::path& folder)
{
    using Status = ClipResult::Status;
    const auto at = [&](const char* camera, const char* name, Status status, double confidence, bool proposal) {
        // The proposal follows from the confidence, so the rows get different timecodes: 0.8 adds
        // 4000 frames to 10:00:00:00, which at 25 fps is 160 seconds and gives 10:02:40:00.
        ClipResult row = clipRow(folder / camera / name, status, confidence,
                                 proposal ? std::optional<int64_t>(900000 + int64_t(confidence * 5000)) : std::nullopt);
        if (proposal) {
            row.master = "SC12_T1";
            row.offsetInMaster = confidence * 40;
            row.agreeing = 5;
            row.windows = 6;
            row.psr = 3.5;
        }
        return row;
    };
    std::vector<ClipResult> rows;
    // The rows are deliberately out of order in camera, name and status, with mixed upper and
    // lower case, so that sorting them has a visible effect.
    rows.push_back(at("CamA", "C0010.MP4", Status::waiting, 0, false));
    rows.push_back(at("CamA", "c0002.mov", Status::matched, 0.91, true));
    rows.back().driftPPM = 3.4;
    rows.back().existingTC = "07:00:48:00";
    rows.push_back(at("CamA", "C0001.MP4", Status::low, 0.41, true));
    rows.back().note = "Only 2 of 6 audio windows agree; check the clip by ear before stamping";
    rows.push_back(at("CamB", "B0003.MP4", Status::noMatch, 0.12, false));
    rows.back().note = "No place in the master audio sounds like this clip";
    rows.push_back(at("CamB", "A0007.MP4", Status::failed, 0, false));
    rows.back().note = "No audio track to match";
    rows.push_back(at("CamA", "C0004.MP4", Status::matched, 0.66, true));
    rows.back().driftPPM = -150;
    rows.push_back(at("CamA", "C0005.MP4", Status::stamped, 0.88, true));
    rows.back().verified = true;
    rows.back().hasUndo = true;
    rows.back().existingTC = "10:00:17:15";
    rows.push_back(at("CamB", "C0006.MP4", Status::restored, 0.7, false));
    rows.push_back(at("CamB", "C0008.MP4", Status::analyzing, 0, false));
    rows.push_back(at("CamA", "C0009.MP4", Status::matched, 0.8, true));
    rows.back().selected = false;
    return rows;
}

QString textOf(const QWidget& root, const char* name)
{
    const QWidget* widget = root.findChild<QWidget*>(QString::fromLatin1(name));
    // Casting a null pointer gives null, so a missing widget and one of another type both end in
    // the failure below. That failure doesn't stop the test, which continues with an empty text.
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (const auto* label = qobject_cast<const ClampedLabel*>(widget))
        return label->text();
    ADD_FAILURE() << "no label " << name;
    return {};
}

QColor colorOf(const QWidget& root, const char* name)
{
    const QWidget* widget = root.findChild<QWidget*>(QString::fromLatin1(name));
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->palette().color(QPalette::WindowText);
    if (const auto* label = qobject_cast<const ClampedLabel*>(widget))
        return label->color();
    ADD_FAILURE() << "no label " << name;
    return {};
}

QString savePicture(QWidget& widget, const QString& name)
{
    QDir().mkpath(QStringLiteral(KN_PICTURE_DIR));
    const QString path = QStringLiteral(KN_PICTURE_DIR "/") + name + QStringLiteral(".png");
    // Grabbing renders the widget into an image without needing it on screen. A picture of the
    // same name is overwritten.
    widget.grab().save(path);
    return path;
}

} // namespace kn::test
