/*
 * Brings a session model and its views into known states for tests. Data enters as small real
 * files taken in by the model, as prepared rows, or as a fake sync run with a fixed result. The
 * helpers that add files or run a sync finish with settle(), so the views have caught up when they
 * return; setManyRows leaves what it queued to the caller.
 */
#include "ViewHarness.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>

#include "session/views/SetupControls.h"
#include "ui/style/Animations.h"
#include "ui/style/AppStyle.h"

namespace kn::test {

void useViewStyle()
{
    // The static is initialised by the first call alone; qApp is dereferenced there, so a
    // QApplication must already exist.
    static const bool applied = [] {
        applyAppStyle(*qApp);
        Animations::setEnabled(false);
        return true;
    }();
    (void)applied;
}

void settle()
{
    processEvents();
    // An event pass made outside an event loop can leave deferred deletions pending, so they are
    // sent by hand; the second pass runs what they queued.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    processEvents();
}

void refreshViews(QObject& root)
{
    // Queued calls arrive as MetaCall events, and they are delivered only to the receiver named,
    // hence one call per child.
    QCoreApplication::sendPostedEvents(&root, QEvent::MetaCall);
    for (QObject* child : root.findChildren<QObject*>())
        QCoreApplication::sendPostedEvents(child, QEvent::MetaCall);
}

bool waitForInfo(SessionModel& model)
{
    return waitUntil([&] {
        for (const SessionMaster& m : model.masters())
            if (!model.masterInfo().count(m.url))
                return false;
        return true;
    });
}

void addShoot(SessionModel& model, const std::filesystem::path& root)
{
    const std::filesystem::path shoot = root / "Shoot";
    TestWav master;
    master.seconds = 1.5;
    master.channels = 2;
    // The field counts samples from midnight: 10 × 3600 × 8000 = 288,000,000, or 10:00:00 at 8000
    // samples a second.
    master.timeReference = uint64_t(10) * 3600 * 8000;
    writeTestWav(shoot / "Sound" / "T1.wav", master);
    TestWav lav;
    lav.seconds = 1.0;
    writeTestWav(shoot / "Sound" / "Lav.wav", lav);
    touch(shoot / "CamA" / "C001.MOV");
    touch(shoot / "CamA" / "C002.MOV");
    touch(shoot / "CamB" / "B001.mp4");
    model.add({shoot});
    EXPECT_TRUE(waitForInfo(model));
    settle();
}

void setManyRows(SessionModel& model, int files, int cameras)
{
    std::vector<SessionMaster> masters;
    std::map<std::filesystem::path, MasterInfo> infos;
    for (int i = 0; i < files; ++i) {
        SessionMaster m;
        m.name = "F" + std::to_string(i + 1);
        m.url = "/shoot/Sound/" + m.name + ".wav";
        m.reference = i == 0;
        // F1 is named apart because 0 % 3 is 0 too; F4 and F7 (i = 3 and 6) have no timecode.
        const bool timecode = i == 0 || i % 3 != 0;
        infos[m.url] = {timecode ? QStringLiteral("10:00:00:00") : MasterInfo::kNoTimecode, QStringLiteral("1.0 s"),
                        QStringLiteral("mono")};
        masters.push_back(m);
    }
    std::vector<SessionCamera> list;
    for (int i = 0; i < cameras; ++i) {
        SessionCamera c;
        c.name = "Cam" + std::to_string(i + 1);
        c.folder = "/shoot/" + c.name;
        c.clips = {c.folder / "C001.mov"};
        list.push_back(c);
    }
    model.setSteadyFirst(false);
    // The info goes in before the masters, so no master arrives without it.
    model.storeMasterInfo(infos);
    model.setMasters(masters);
    model.setCameras(list);
}

void finishSync(SessionHarness& h, const SessionResult& result)
{
    FakeSyncs syncs(h.model(), [result](FakeRun&) { return result; });
    h.model().startSync();
    EXPECT_TRUE(waitUntil([&] { return h.model().phase() == SessionModel::Phase::done; }));
    settle();
}

HeldSync::HeldSync(SessionHarness& h, SessionResult result)
    : h_(h), syncs_((h.model()), [result](FakeRun& run) {
          run.hold();
          return result;
      })
{
    h_.model().startSync();
    EXPECT_EQ(h_.model().phase(), SessionModel::Phase::running);
    settle();
}

HeldSync::~HeldSync()
{
    release();
}

void HeldSync::release()
{
    // A second call, such as the destructor's after an explicit release, does nothing.
    if (released_ || syncs_.runs().empty())
        return;
    released_ = true;
    syncs_.last().release();
    EXPECT_TRUE(waitUntil([&] { return h_.model().phase() != SessionModel::Phase::running; }));
    settle();
}

QColor inkOf(const QWidget& widget)
{
    return textColor(widget);
}

QString savePicture(QWidget& widget, const QString& name)
{
    QDir().mkpath(QStringLiteral(KN_PICTURE_DIR));
    const QString path = QStringLiteral(KN_PICTURE_DIR "/") + name + QStringLiteral(".png");
    EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
    return path;
}

} // namespace kn::test
