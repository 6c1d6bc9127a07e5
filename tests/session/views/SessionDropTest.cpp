// Dragging files over the session window: the hint and the preview boxes
// follow the drag, a drop hands its files to the session once, a drop while
// a sync runs is refused, and a preview that arrives after its drag has
// gone is left unshown. Drags are synthetic events carrying file URLs.

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollArea>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include "ViewHarness.h"
#include "session/views/ActionBarContainer.h"
#include "session/views/AudioSection.h"
#include "session/views/CameraSection.h"
#include "session/views/DropHint.h"
#include "session/views/DropPreviewBox.h"
#include "session/views/CameraRow.h"
#include "session/views/NameField.h"
#include "session/views/RoundedPanel.h"
#include "session/views/SessionDrop.h"
#include "session/views/SessionView.h"
#include "ui/settings/SettingsView.h"
#include "ui/style/BigButton.h"
#include "ui/style/Palette.h"
#include "ui/style/SymbolView.h"

namespace kn::test {
namespace {

using Path = std::filesystem::path;
using Lines = std::vector<QString>;

constexpr int kWidth = 1400;
constexpr int kHeight = 900;
const QString kInvite =
    QStringLiteral("Drop anywhere. It is sorted for you: WAV files → Audio, each folder of video → a camera");

// As a file manager offers it: the URLs, and the paths as plain text.
std::unique_ptr<QMimeData> filesDrag(const std::vector<Path>& paths)
{
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    QStringList texts;
    for (const Path& p : paths) {
        urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p.string())));
        texts.push_back(QString::fromStdString(p.string()));
    }
    data->setUrls(urls);
    data->setText(texts.join(QLatin1Char('\n')));
    return data;
}

Lines textsOf(const DropPreviewBox& box)
{
    Lines texts;
    for (QLabel* label : box.lineLabels())
        texts.push_back(label->text());
    return texts;
}

class SessionDropTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        useViewStyle();
        // A card's worth of new things: two recordings (one with timecode)
        // and a camera folder of two clips.
        const Path drop = h.dir() / "Day2";
        TestWav timed;
        timed.timeReference = uint64_t(9) * 3600 * 8000;
        writeTestWav(drop / "Sound" / "S01.wav", timed);
        writeTestWav(drop / "Sound" / "Room.wav", TestWav{});
        touch(drop / "CamC" / "C001.mov");
        touch(drop / "CamC" / "C002.mov");
        sound = drop / "Sound";
        camera = drop / "CamC";
    }

    std::unique_ptr<SessionView> makeView()
    {
        auto view = std::make_unique<SessionView>(h.model());
        view->resize(kWidth, kHeight);
        view->show();
        settle();
        return view;
    }

    // The events a drag sends, each answered as the window answers it.
    bool enter(SessionView& view, const QMimeData& data)
    {
        QDragEnterEvent event(QPoint(700, 400), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
        return event.isAccepted();
    }
    // Whether the window would take a drop here now.
    bool move(SessionView& view, const QMimeData& data)
    {
        QDragMoveEvent event(QPoint(710, 420), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                             Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
        return event.isAccepted() && event.dropAction() == Qt::CopyAction;
    }
    void leave(SessionView& view)
    {
        QDragLeaveEvent event;
        QApplication::sendEvent(&view, &event);
    }
    bool drop(SessionView& view, const QMimeData& data)
    {
        QDropEvent event(QPointF(710, 420), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
        return event.isAccepted();
    }

    SessionHarness h;
    Path sound;
    Path camera;
};

TEST_F(SessionDropTest, EnterMoveAndLeaveUpdateTheHintAndThePreview)
{
    addShoot(h.model(), h.dir().path());
    auto view = makeView();
    DropHint& hint = view->dropHint();
    EXPECT_TRUE(hint.isHidden());

    // Gives the work a moment it cannot finish in, so the waiting state shows.
    std::promise<void> go;
    std::shared_future<void> gate = go.get_future().share();
    view->drop().setPreviewMaker([gate](const std::vector<Path>& urls, const std::set<Path>& audio,
                                        const std::set<Path>& folders, const std::atomic<bool>&) {
        gate.wait();
        return SessionModel::dropPreview(urls, audio, folders);
    });
    // Known camera folder CamA comes along: it says so.
    const auto data = filesDrag({sound, camera, h.dir() / "Shoot" / "CamA"});
    EXPECT_TRUE(enter(*view, *data));
    EXPECT_TRUE(view->isTargeted());
    EXPECT_FALSE(view->preview());
    // Not worked out yet: the hint invites, no column shows a box.
    EXPECT_TRUE(hint.isVisible());
    EXPECT_EQ(hint.textLabel().text(), kInvite);
    EXPECT_EQ(inkOf(hint.textLabel()), Palette::textPrimary());
    EXPECT_EQ(hint.symbol().symbol(), "tray.and.arrow.down");
    EXPECT_TRUE(view->audioDropBox().isHidden());
    EXPECT_TRUE(view->cameraDropBox().isHidden());
    EXPECT_TRUE(move(*view, *data));

    go.set_value();
    ASSERT_TRUE(waitUntil([&] { return view->preview().has_value(); }));
    DropPreview expected;
    expected.audio = 2;
    expected.audioNoTC = 1;
    // In the folders' path order: Day2/CamC before Shoot/CamA.
    expected.cameras = {"CamC (2 clips)", "CamA (2 clips), already added"};
    EXPECT_EQ(*view->preview(), expected);
    EXPECT_TRUE(view->audioDropBox().isVisible());
    EXPECT_EQ(textsOf(view->audioDropBox()),
              (Lines{"+ 2 audio files will land here", "1 without timecode: placed by waveform"}));
    EXPECT_EQ(textsOf(view->cameraDropBox()),
              (Lines{"2 cameras will land here", "+ CamC (2 clips)", "+ CamA (2 clips), already added"}));
    EXPECT_EQ(hint.textLabel().text(), kInvite);

    // Moving changes nothing of what is shown.
    EXPECT_TRUE(move(*view, *data));
    EXPECT_EQ(*view->preview(), expected);

    leave(*view);
    EXPECT_FALSE(view->isTargeted());
    EXPECT_FALSE(view->preview());
    EXPECT_TRUE(hint.isHidden());
    EXPECT_TRUE(view->audioDropBox().isHidden());
    EXPECT_TRUE(view->cameraDropBox().isHidden());
    // Nothing reached the session.
    EXPECT_EQ(h.model().masters().size(), 2u);
}

TEST_F(SessionDropTest, DraggingKnownFilesSaysSoInRed)
{
    addShoot(h.model(), h.dir().path());
    auto view = makeView();
    const auto data = filesDrag({h.dir() / "Shoot" / "Sound"});
    EXPECT_TRUE(enter(*view, *data));
    ASSERT_TRUE(waitUntil([&] { return view->preview().has_value(); }));
    EXPECT_EQ(view->preview()->alreadyAudio, 2);
    EXPECT_EQ(view->dropHint().textLabel().text(), "Already added");
    EXPECT_EQ(inkOf(view->dropHint().textLabel()), Palette::red());
    EXPECT_EQ(view->dropHint().symbol().symbol(), "exclamationmark.circle");
    EXPECT_EQ(view->dropHint().symbol().color(), Palette::red());
    EXPECT_TRUE(view->audioDropBox().isHidden());
    EXPECT_TRUE(view->cameraDropBox().isHidden());
    // The drop itself is allowed: the session logs that nothing was new.
    EXPECT_TRUE(drop(*view, *data));
}

TEST_F(SessionDropTest, ADragWithoutFilesShowsTheHintButCannotDrop)
{
    auto view = makeView();
    QMimeData text;
    text.setText(QStringLiteral("a line from a browser"));
    text.setUrls({QUrl(QStringLiteral("https://example.com/clip.mov"))});
    EXPECT_TRUE(enter(*view, text)) << "the hint shows for any drag";
    ASSERT_TRUE(waitUntil([&] { return view->preview().has_value(); }));
    EXPECT_EQ(*view->preview(), DropPreview{});
    EXPECT_EQ(view->dropHint().textLabel().text(), "No WAV or video files here");
    EXPECT_EQ(inkOf(view->dropHint().textLabel()), Palette::red());
    EXPECT_FALSE(move(*view, text));
    EXPECT_FALSE(drop(*view, text));
    EXPECT_FALSE(view->isTargeted());
    settle();
    EXPECT_TRUE(h.model().log().empty()) << "nothing was handed to the session";
}

TEST_F(SessionDropTest, ADropAddsItsFilesOnceAfterTheDropHasReturned)
{
    auto view = makeView();
    const auto data = filesDrag({sound, camera});
    EXPECT_TRUE(enter(*view, *data));
    EXPECT_TRUE(move(*view, *data));
    EXPECT_TRUE(drop(*view, *data));
    EXPECT_FALSE(view->isTargeted());
    EXPECT_FALSE(view->preview());
    EXPECT_TRUE(view->dropHint().isHidden());
    // The folders are walked on a worker, after the drop event.
    EXPECT_TRUE(h.model().masters().empty());
    ASSERT_TRUE(waitForIntake(h.model()));
    EXPECT_EQ(logTexts(h.model()), (std::vector<QString>{"Added 2 audio file(s) and 1 camera folder(s)"}));
    EXPECT_EQ(h.model().masters().size(), 2u);
    EXPECT_EQ(cameraNames(h.model()), (std::vector<QString>{"CamC"}));
    // The drag's preview, arriving after the drop, does not bring the hint back.
    view->drop().waitForPreviews();
    settle();
    EXPECT_FALSE(view->isTargeted());
    EXPECT_FALSE(view->preview());
}

TEST_F(SessionDropTest, ADropWhileASyncRunsIsRefused)
{
    SessionModel& s = h.model();
    addShoot(s, h.dir().path());
    auto view = makeView();
    const size_t logged = s.log().size();
    HeldSync sync(h, makeResult("Shoot", 1, 0));
    const auto data = filesDrag({sound, camera});
    // The drag is still taken in and its preview worked out...
    EXPECT_TRUE(enter(*view, *data));
    EXPECT_TRUE(view->dropHint().isVisible());
    ASSERT_TRUE(waitUntil([&] { return view->preview().has_value(); }));
    EXPECT_EQ(view->preview()->audio, 2);
    // ...but the pointer says no and the drop is refused.
    EXPECT_FALSE(move(*view, *data));
    EXPECT_FALSE(drop(*view, *data));
    EXPECT_FALSE(view->isTargeted());
    EXPECT_FALSE(view->preview());
    EXPECT_TRUE(view->dropHint().isHidden());
    settle();
    EXPECT_EQ(s.masters().size(), 2u);
    EXPECT_EQ(s.log().size(), logged) << "nothing added, nothing logged";
}

TEST_F(SessionDropTest, APreviewOlderThanTheNewestDragEventIsIgnored)
{
    auto view = makeView();
    // The first drag's preview (the sound folder's) is slow; the other is quick.
    std::promise<void> go;
    std::shared_future<void> gate = go.get_future().share();
    std::atomic<int> calls{0};
    DropPreview slow;
    slow.audio = 7;
    view->drop().setPreviewMaker([&calls, gate, slow, sound = sound](const std::vector<Path>& urls,
                                                                     const std::set<Path>& audio,
                                                                     const std::set<Path>& folders,
                                                                     const std::atomic<bool>&) {
        ++calls;
        if (urls == std::vector<Path>{sound}) {
            gate.wait();
            return slow;
        }
        return SessionModel::dropPreview(urls, audio, folders);
    });

    // The first drag enters and leaves at once.
    const auto first = filesDrag({sound});
    EXPECT_TRUE(enter(*view, *first));
    leave(*view);
    // A second drag comes in and gets its own preview.
    const auto second = filesDrag({camera});
    EXPECT_TRUE(enter(*view, *second));
    ASSERT_TRUE(waitUntil([&] { return view->preview().has_value(); }));
    const DropPreview newest = *view->preview();
    EXPECT_EQ(newest.cameras, (std::vector<QString>{"CamC (2 clips)"}));

    // Now the first drag's preview arrives: older than the newest drag, it is dropped.
    go.set_value();
    view->drop().waitForPreviews();
    settle();
    EXPECT_EQ(calls.load(), 2);
    EXPECT_EQ(view->preview(), newest);
    EXPECT_EQ(textsOf(view->cameraDropBox()), (Lines{"1 camera will land here", "+ CamC (2 clips)"}));
    EXPECT_TRUE(view->audioDropBox().isHidden());

    // And after the second drag has left, nothing comes back either.
    leave(*view);
    view->drop().waitForPreviews();
    settle();
    EXPECT_FALSE(view->isTargeted());
    EXPECT_FALSE(view->preview());
}

TEST_F(SessionDropTest, ALatePreviewAfterLeavingShowsNothing)
{
    auto view = makeView();
    std::promise<void> go;
    std::shared_future<void> gate = go.get_future().share();
    view->drop().setPreviewMaker([gate](const std::vector<Path>& urls, const std::set<Path>& audio,
                                        const std::set<Path>& folders, const std::atomic<bool>&) {
        gate.wait();
        return SessionModel::dropPreview(urls, audio, folders);
    });
    const auto data = filesDrag({sound, camera});
    EXPECT_TRUE(enter(*view, *data));
    leave(*view);
    go.set_value();
    view->drop().waitForPreviews();
    settle();
    EXPECT_FALSE(view->isTargeted());
    EXPECT_FALSE(view->preview()) << "a preview for a drag that has left";
    EXPECT_TRUE(view->dropHint().isHidden());
    EXPECT_TRUE(view->audioDropBox().isHidden());
}

TEST_F(SessionDropTest, StalePreviewsAreToldToStopSoNoDragAndNoClosingWaitsForThem)
{
    auto view = makeView();
    // Stands for the walk of a folder of a hundred thousand files: it goes on
    // until it is told to stop, or, failing that, for ten seconds.
    std::mutex lock;
    std::vector<bool> toldToStop; // per walk, as it ended
    view->drop().setPreviewMaker([&](const std::vector<Path>&, const std::set<Path>&, const std::set<Path>&,
                                     const std::atomic<bool>& stop) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!stop && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard guard(lock);
        toldToStop.push_back(stop);
        return DropPreview{};
    });
    const auto data = filesDrag({sound, camera});
    // A drag that leaves, one followed by a newer drag, and one still
    // hovering when the view goes (another workflow is chosen, or the
    // program quits).
    EXPECT_TRUE(enter(*view, *data));
    leave(*view);
    EXPECT_TRUE(enter(*view, *data));
    EXPECT_TRUE(enter(*view, *data));
    leave(*view);
    EXPECT_TRUE(enter(*view, *data));
    EXPECT_TRUE(enter(*view, *data));
    view.reset();
    std::lock_guard guard(lock);
    EXPECT_EQ(toldToStop, std::vector<bool>(5, true)) << "a walk went on after its drag had gone";
}

TEST_F(SessionDropTest, ADropIsTakenInWhileTheWindowKeepsRunning)
{
    // The drop delegate alone: the rows of three hundred files would only
    // slow the test down.
    SessionDrop dropTarget(h.model(), {[](bool) {}, [](std::optional<DropPreview>) {}});
    const Path many = h.dir() / "Many";
    TestWav tiny;
    tiny.seconds = 0.01;
    for (int i = 0; i < 300; ++i)
        writeTestWav(many / ("T" + std::to_string(i) + ".wav"), tiny);
    const auto data = filesDrag({many});
    EXPECT_TRUE(dropTarget.performDrop(data.get()));
    // What the window does next runs before the files are in: they are
    // walked and their headers read away from its thread.
    bool ranNext = false;
    size_t filesThen = 0;
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            ranNext = true;
            filesThen = h.model().masters().size();
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return ranNext; }, std::chrono::seconds(30)));
    EXPECT_EQ(filesThen, 0u);
    ASSERT_TRUE(waitUntil([&] { return !h.model().log().empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(logTexts(h.model()), (std::vector<QString>{"Added 300 audio file(s) and 0 camera folder(s)"}));
    EXPECT_EQ(h.model().masters().size(), 300u);
}

TEST_F(SessionDropTest, NameFieldsTakeNoFileDrops)
{
    addShoot(h.model(), h.dir().path());
    auto view = makeView();
    EXPECT_TRUE(view->acceptDrops());
    const QList<QLineEdit*> fields = view->findChildren<QLineEdit*>();
    EXPECT_GE(fields.size(), 5); // the shoot, two audio files, two cameras
    for (QLineEdit* field : fields)
        EXPECT_FALSE(field->acceptDrops()) << field->placeholderText().toStdString();
    // A drag over a camera's name reaches the window, as Qt passes events a
    // widget turns down to its parents; the name keeps its text.
    NameField& name = view->cameraSection().rows().front()->nameField();
    const QString before = name.text();
    const auto data = filesDrag({sound});
    QDragEnterEvent entering(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&name, &entering);
    EXPECT_TRUE(entering.isAccepted());
    EXPECT_TRUE(view->isTargeted());
    QDropEvent dropping(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&name, &dropping);
    EXPECT_FALSE(view->isTargeted());
    ASSERT_TRUE(waitForIntake(h.model()));
    settle();
    EXPECT_EQ(name.text(), before);
    EXPECT_EQ(h.model().masters().size(), 4u) << "the drop went to the session";

    // The drop pieces let the pointer through to what lies under them.
    EXPECT_TRUE(view->dropHint().testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(view->audioDropBox().testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(view->cameraDropBox().testAttribute(Qt::WA_TransparentForMouseEvents));
}

} // namespace
} // namespace kn::test
