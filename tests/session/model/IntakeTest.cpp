// Turning dropped and chosen files and folders into audio files and cameras.

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "SessionHarness.h"
#include "core/io/FileUrl.h"
#include "support/OtherUser.h"

namespace kn::test {
namespace {

namespace fs = std::filesystem;

// Builds small trees of clips and sound files on disk, hands their paths to a session model and
// checks the masters, cameras, shoot name and log lines that come out. Paths go in through add,
// whose results are checked as soon as it returns, or through addInBackground and chooseFiles,
// whose results need a wait first. The model keeps its state between calls, so many tests add
// twice to see how known folders, taken names and an existing shoot name affect the second intake.
// Some tests swap in their own reader or open panel to hold back, fail or steer an intake.
const QString kNothingNew = QStringLiteral("W: Nothing new: no WAV or video files found in what was added");

// Gives bare file names in the order the camera stores its clips, so comparing the result checks
// the order as well as the set.
std::vector<QString> clipNames(const SessionCamera& camera)
{
    std::vector<QString> out;
    for (const auto& clip : camera.clips)
        out.push_back(QString::fromStdString(clip.filename().string()));
    return out;
}

TEST(SessionIntake, TakesAShootFolderInTheFileManagersOrder)
{
    SessionHarness h;
    const fs::path shoot = h.dir() / "Shoot";
    // T10 is made before T2 and must come out after it: numbers in names compare by value, where a
    // plain text sort would put T10 first. The mixed case of the extensions checks that .WAV and
    // .MOV are taken like .wav and .mov.
    touch(shoot / "Sound" / "T10.wav");
    touch(shoot / "Sound" / "T2.WAV");
    touch(shoot / "CamA" / "C002.mov");
    touch(shoot / "CamA" / "C001.MOV");
    touch(shoot / "CamA" / "notes.txt");

    // With a slash at the end, the path's own filename() is empty. The shoot must still be called
    // "Shoot", so the slash has to be dealt with before the name is taken.
    h.model().add({fs::path(shoot.string() + "/")});
    EXPECT_EQ(masterNames(h.model()), (std::vector<std::string>{"T2", "T10"}));
    EXPECT_EQ(h.model().masters().front().url, shoot / "Sound" / "T2.WAV");
    EXPECT_FALSE(h.model().masters().front().reference.has_value());
    EXPECT_FALSE(h.model().masters().front().track.has_value());
    ASSERT_EQ(h.model().cameras().size(), 1u);
    const SessionCamera& camera = h.model().cameras().front();
    EXPECT_EQ(camera.name, "CamA");
    EXPECT_EQ(camera.folder, shoot / "CamA");
    EXPECT_EQ(clipNames(camera), (std::vector<QString>{"C001.MOV", "C002.mov"}));
    EXPECT_FALSE(camera.trustOwnTC);
    EXPECT_FALSE(camera.audioTrack.has_value());
    EXPECT_EQ(h.model().name(), "Shoot");
    EXPECT_EQ(leveledLog(h.model()), std::vector<QString>{"Added 2 audio file(s) and 1 camera folder(s)"});

    // The same shoot again, named another way: nothing new, nothing changed.
    const auto cameras = h.model().cameras();
    // Both paths lead to folders already taken in, one through "..", the other through ".". They
    // must be brought to one form before they are compared with what the session holds, or the
    // same sound files and camera would be added twice.
    h.model().add({shoot / "CamA" / ".." / "Sound", shoot / "." / "CamA"});
    EXPECT_EQ(h.model().cameras(), cameras);
    EXPECT_EQ(h.model().masters().size(), 2u);
    EXPECT_EQ(leveledLog(h.model()).back(), kNothingNew);
}

TEST(SessionIntake, NamesTheShootAfterWhatWasGivenFirst)
{
    struct Case {
        const char* what;
        std::vector<std::string> given; // relative to the test folder
        QString name;
    };
    // The first path given decides the name, even when nothing is found there: "Gone/Nothing.wav"
    // does not exist, yet the shoot becomes "Gone" although Day1 supplies the files.
    const std::vector<Case> cases = {
        {"a camera folder: the folder above it", {"Day1/CamA"}, "Day1"},
        {"a WAV file: its folder", {"Day1/Sound/T1.wav"}, "Sound"},
        {"a folder without clips: itself", {"Day1/Sound"}, "Sound"},
        {"a shoot folder: itself", {"Day1", "Other"}, "Day1"},
        {"a missing path: the folder above it", {"Gone/Nothing.wav", "Day1"}, "Gone"},
    };
    for (const Case& c : cases) {
        // A new session for each case, because a name set by one case would stay and hide the
        // result of the next.
        SessionHarness h;
        touch(h.dir() / "Day1" / "CamA" / "A001.mp4");
        touch(h.dir() / "Day1" / "Sound" / "T1.wav");
        std::vector<fs::path> given;
        for (const auto& g : c.given)
            given.push_back(h.dir() / g);
        h.model().add(given);
        EXPECT_EQ(h.model().name(), c.name) << c.what;
    }

    SessionHarness h;
    touch(h.dir() / "Day1" / "Sound" / "T1.wav");
    h.model().setName(QStringLiteral("Mine"));
    h.model().add({h.dir() / "Day1"});
    EXPECT_EQ(h.model().name(), "Mine") << "a name the shoot has stays";
    // An emptied name counts as no name, so the next add is free to choose one. With an empty list
    // there is no path to take it from, and the "nothing new" warning is still logged.
    h.model().setName(QString());
    h.model().add({});
    EXPECT_TRUE(h.model().name().isEmpty()) << "nothing given, nothing to name it after";
    EXPECT_EQ(leveledLog(h.model()).back(), kNothingNew);
}

TEST(SessionIntake, SuffixesCameraNamesThatClash)
{
    SessionHarness h;
    touch(h.dir() / "Day1" / "CamA" / "A001.mov");
    touch(h.dir() / "Day2" / "CamA" / "A001.mov");
    touch(h.dir() / "Day2" / "CamB" / "B001.mov");
    // Day2 is given first, but the cameras are listed by path, Day1 before Day2. Two cameras that
    // clash within one drop both get a suffix, the name of the folder above them; CamB clashes
    // with nothing and stays plain.
    h.model().add({h.dir() / "Day2", h.dir() / "Day1"});
    EXPECT_EQ(cameraNames(h.model()), (std::vector<QString>{"CamA (Day1)", "CamA (Day2)", "CamB"}));

    SessionHarness other;
    touch(other.dir() / "X" / "CamA" / "A001.mov");
    touch(other.dir() / "Day3" / "CamA" / "A001.mov");
    other.model().add({other.dir() / "X" / "CamA"});
    // Here the clash is with a camera from an earlier add. That one keeps the name the user has
    // already seen, and the newcomer alone gets the suffix.
    other.model().add({other.dir() / "Day3" / "CamA"});
    EXPECT_EQ(cameraNames(other.model()), (std::vector<QString>{"CamA", "CamA (Day3)"}));

    // Two cards whose clip folders are both called CLIP: the card's name is
    // taken by the first camera made in the same drop, into a session with
    // cameras or without.
    for (const bool withCamera : {false, true}) {
        SessionHarness cards;
        touch(cards.dir() / "Day1" / "FX6" / "CLIP" / "C001.mxf");
        touch(cards.dir() / "Day2" / "FX6" / "CLIP" / "C001.mxf");
        touch(cards.dir() / "Other" / "CamZ" / "Z001.mov");
        if (withCamera)
            cards.model().add({cards.dir() / "Other" / "CamZ"});
        cards.model().add({cards.dir() / "Day1", cards.dir() / "Day2"});
        // The word in brackets is the folder directly above CLIP, which is the card's own folder
        // again, and not the Day1 or Day2 above it. That is why the second card reads "FX6 (FX6)".
        std::vector<QString> expected{"FX6", "FX6 (FX6)"};
        if (withCamera)
            expected.insert(expected.begin(), "CamZ");
        EXPECT_EQ(cameraNames(cards.model()), expected) << (withCamera ? "with a camera" : "without cameras");
    }
}

TEST(SessionIntake, AppendsNewClipsToAKnownCameraFolder)
{
    SessionHarness h;
    const fs::path cam = h.dir() / "Shoot" / "CamA";
    touch(cam / "A002.mov");
    touch(cam / "A003.mov");
    h.model().add({cam});
    // The list is copied, changed and written back whole, as a rename would be. The new name no
    // longer matches the folder, so the next add has to recognise the camera by its folder path.
    auto cameras = h.model().cameras();
    cameras.front().name = "Wide";
    h.model().setCameras(cameras);

    // A001 sorts before the clips already there but must land after them: new clips are sorted
    // among themselves and put at the end, so the existing order does not shift.
    touch(cam / "A001.mov");
    touch(cam / "A004.mov");
    h.model().add({h.dir() / "Shoot"});
    ASSERT_EQ(h.model().cameras().size(), 1u);
    EXPECT_EQ(h.model().cameras().front().name, "Wide");
    EXPECT_EQ(clipNames(h.model().cameras().front()),
              (std::vector<QString>{"A002.mov", "A003.mov", "A001.mov", "A004.mov"}));
    // A known camera that gains clips counts as an added camera folder in the log, although the
    // session still has one camera.
    EXPECT_EQ(leveledLog(h.model()).back(), "Added 0 audio file(s) and 1 camera folder(s)");
}

TEST(SessionIntake, FewOrManyCamerasAtOnceFindTheKnownFolderAndTheTakenNames)
{
    // A session with a camera, then a drop that brings its folder again with
    // a new clip, a folder whose name it has, and `others` more cameras:
    // looked for in the list, or through an index of it when many come.
    for (const int others : {0, 1, 10}) {
        SCOPED_TRACE(others);
        SessionHarness h;
        const fs::path known = h.dir() / "X" / "CamA";
        touch(known / "A001.mov");
        h.model().add({known});
        auto cameras = h.model().cameras();
        cameras.front().name = "Wide"; // the name it was given, not the folder's
        h.model().setCameras(cameras);
        // This folder's name equals the name given to the known camera, not that camera's folder
        // name. Names must therefore be checked against what the cameras are called now, which
        // makes this one "Wide (Day)".
        touch(h.dir() / "Day" / "Wide" / "W001.mov");
        for (int i = 0; i < others; ++i)
            touch(h.dir() / "Day" / ("Cam" + std::to_string(i + 1)) / "C001.mov");
        touch(known / "A002.mov");
        h.model().add({h.dir() / "Day", known});

        // The two beside the others are the known camera and Day/Wide, so 10 others give 12
        // cameras. The log below reports the same number, because the known camera gained a clip
        // and counts too.
        ASSERT_EQ(h.model().cameras().size(), static_cast<size_t>(others + 2));
        const SessionCamera& first = h.model().cameras().front();
        EXPECT_EQ(first.name, "Wide");
        EXPECT_EQ(clipNames(first), (std::vector<QString>{"A001.mov", "A002.mov"}));
        // Looked up by folder, since its place in the list depends on how many other cameras came
        // with it.
        const auto wide = std::find_if(h.model().cameras().begin(), h.model().cameras().end(),
                                       [&](const SessionCamera& c) { return c.folder == h.dir() / "Day" / "Wide"; });
        ASSERT_NE(wide, h.model().cameras().end());
        EXPECT_EQ(wide->name, "Wide (Day)");
        EXPECT_EQ(leveledLog(h.model()).back(),
                  QStringLiteral("Added 0 audio file(s) and %1 camera folder(s)").arg(others + 2));
    }
}

TEST(SessionIntake, KnowsCameraCardLayouts)
{
    SessionHarness h;
    const fs::path shoot = h.dir() / "Shoot";
    // A RED magazine: a spanned clip inside its clip folder.
    touch(shoot / "RED" / "A001.RDM" / "A001_C001.RDC" / "A001_C001_001.R3D");
    // The parts _001 to _003 belong to one recording, so the camera must list the first part
    // alone; three entries would make one clip look like three.
    touch(shoot / "RED" / "A001.RDM" / "A001_C001.RDC" / "A001_C001_002.R3D");
    touch(shoot / "RED" / "A001.RDM" / "A001_C001.RDC" / "A001_C001_003.R3D");
    // An XDCAM card: clips under XDROOT/Clip, named after the card.
    touch(shoot / "FX6" / "XDROOT" / "Clip" / "C0001.MXF");
    // A P2 card: sound files beside the clips are read with their clip.
    touch(shoot / "P2" / "CONTENTS" / "VIDEO" / "0001AB.MXF");
    // This file must become neither a clip nor a master, which the check for an empty master list
    // below confirms.
    touch(shoot / "P2" / "CONTENTS" / "AUDIO" / "0001AB00.MXF");
    // Hidden and unrelated files.
    touch(shoot / "CamA" / "A001.mp4");
    // Its ending is that of a video file, so the leading dot is what must keep it out. The same
    // goes for the folders .hidden and .Trashes, whose contents would otherwise count as a clip
    // and a master.
    touch(shoot / "CamA" / "._A001.mp4");
    touch(shoot / "CamA" / ".hidden" / "A002.mp4");
    touch(shoot / ".Trashes" / "T9.wav");
    touch(shoot / "CamA" / "still.jpg");

    h.model().add({shoot});
    ASSERT_EQ(h.model().cameras().size(), 4u);
    // Keyed by name so that the clip checks do not depend on the order of the cameras. A name that
    // is missing yields an empty list, which fails its comparison.
    std::map<QString, std::vector<QString>> clips;
    for (const SessionCamera& c : h.model().cameras())
        clips[QString::fromStdString(c.name)] = clipNames(c);
    EXPECT_EQ(clips["RED"], std::vector<QString>{"A001_C001_001.R3D"});
    EXPECT_EQ(clips["FX6"], std::vector<QString>{"C0001.MXF"});
    EXPECT_EQ(clips["P2"], std::vector<QString>{"0001AB.MXF"});
    EXPECT_EQ(clips["CamA"], std::vector<QString>{"A001.mp4"});
    EXPECT_EQ(h.model().cameras().front().folder, shoot / "CamA") << "folders in path order";
    EXPECT_TRUE(h.model().masters().empty());
    EXPECT_EQ(leveledLog(h.model()), std::vector<QString>{"Added 0 audio file(s) and 4 camera folder(s)"});
}

TEST(SessionIntake, CountsCameraFilesWhoseSoundItCannotRead)
{
    SessionHarness h;
    const fs::path alexa = h.dir() / "Alexa";
    // The two endings are counted apart, 3 and 2, and give two warnings with otherwise equal text.
    // A2.ARI belongs to the first count, so case does not matter here either.
    for (const char* name : {"A1.ari", "A2.ARI", "A3.ari", "B1.arx", "B2.arx"})
        touch(alexa / name);
    h.model().add({alexa});
    EXPECT_TRUE(h.model().cameras().empty()) << "a folder of ARRIRAW only is no camera";
    EXPECT_EQ(leveledLog(h.model()),
              (std::vector<QString>{"W: Skipped 3 ARRIRAW file(s): Kestrelon can't read the sound in this format yet",
                                    "W: Skipped 2 ARRIRAW file(s): Kestrelon can't read the sound in this format yet",
                                    kNothingNew}));
}

TEST(SessionIntake, TheOpenPanelAddsWhatWasChosen)
{
    SessionHarness h;
    touch(h.dir() / "Day1" / "Sound" / "T1.wav");
    QString asked;
    std::optional<std::vector<fs::path>> answer;
    h.model().desktop().openPanel = [&](const QString& message) {
        asked = message;
        return answer;
    };
    h.model().chooseFiles();
    EXPECT_EQ(asked, "Choose the shoot folder, master WAV files, or camera folders");
    EXPECT_TRUE(h.model().log().empty()) << "cancelled: nothing happens";
    EXPECT_TRUE(h.model().name().isEmpty());

    answer = std::vector<fs::path>{h.dir() / "Day1"};
    h.model().chooseFiles();
    // Chosen files are read in the background, so the masters and the name may be checked only
    // after this wait.
    ASSERT_TRUE(waitForIntake(h.model()));
    EXPECT_EQ(masterNames(h.model()), std::vector<std::string>{"T1"});
    EXPECT_EQ(h.model().name(), "Day1");
}

TEST(SessionIntake, NeverFollowsLinksToFolders)
{
    SessionHarness h;
    const fs::path shoot = h.dir() / "Shoot";
    touch(shoot / "CamA" / "A001.mov");
    touch(shoot / "Sound" / "T1.wav");
    touch(h.dir() / "Elsewhere" / "X001.mov");
    // The target is relative to the folder holding the link, so ".." means Shoot itself. Following
    // it would walk Shoot, CamA, loop, Shoot and so on without end.
    fs::create_directory_symlink("..", shoot / "CamA" / "loop");           // back into the shoot
    fs::create_directory_symlink(h.dir() / "Elsewhere", shoot / "Outside"); // out of it
    fs::create_symlink(shoot / "Sound" / "T1.wav", shoot / "Sound" / "Take1.wav");
    // A link whose target does not exist is neither a master nor one of the skipped folder links:
    // the warning below counts 2, loop and Outside.
    fs::create_symlink(shoot / "gone.wav", shoot / "Sound" / "Dangling.wav");

    h.model().add({shoot});
    ASSERT_EQ(h.model().cameras().size(), 1u);
    EXPECT_EQ(clipNames(h.model().cameras().front()), std::vector<QString>{"A001.mov"});
    EXPECT_EQ(masterNames(h.model()), (std::vector<std::string>{"T1", "Take1"})) << "a link to a file is a file";
    EXPECT_EQ(leveledLog(h.model()),
              (std::vector<QString>{"W: Skipped 2 link(s) to folders, which are not followed: "
                                        + QString::fromStdString((shoot / "CamA" / "loop").string()) + ", "
                                        + QString::fromStdString((shoot / "Outside").string()),
                                    "Added 2 audio file(s) and 1 camera folder(s)"}));
}

TEST(SessionIntake, PassesOverFoldersItCannotRead)
{
    SessionHarness h;
    const fs::path shoot = h.dir() / "Shoot";
    touch(shoot / "CamA" / "A001.mov");
    touch(shoot / "Locked" / "L001.mov");
    openToEveryone(shoot / "CamA");
    fs::permissions(shoot / "Locked", fs::perms::none);
    {
        // Mode bits do not keep root out, so a run as root would read the locked folder after all.
        // The intake therefore runs within the scope of this object, and CamA is opened up
        // beforehand so that it can still be read.
        AsOtherUser other;
        h.model().add({shoot});
    }
    // The owner's rights come back before anything else happens, since an ordinary owner could not
    // list or empty the folder without them.
    fs::permissions(shoot / "Locked", fs::perms::owner_all);
    EXPECT_EQ(cameraNames(h.model()), std::vector<QString>{"CamA"});
    EXPECT_EQ(leveledLog(h.model()),
              (std::vector<QString>{"W: Skipped 1 folder(s) that could not be read: "
                                        + QString::fromStdString((shoot / "Locked").string()),
                                    "Added 0 audio file(s) and 1 camera folder(s)"}));
}

TEST(SessionIntake, KeepsOddNamesOnOneLine)
{
    SessionHarness h;
    const fs::path shoot = h.dir() / "Shoot";
    // The byte 0xff cannot occur in valid UTF-8. The clip's path must still come back byte for
    // byte, because a path that went through a text conversion would no longer find the file.
    touch(shoot / "Cam\nB" / "B\xff.mov");
    touch(shoot / "Sound" / "take\n1.wav");
    // The name ends in .wav, so the ending alone would let it in; the kind of file has to be
    // checked before it is opened. Opening a pipe for reading waits until some process opens it
    // for writing.
    ASSERT_EQ(::mkfifo((shoot / "Sound" / "pipe.wav").c_str(), 0644), 0);

    h.model().add({shoot}); // the pipe is not a file: opening it would block
    // The line break is replaced by a visible sign in the names shown, which keeps each name on
    // one line. The paths checked below keep the real line break.
    EXPECT_EQ(masterNames(h.model()), std::vector<std::string>{"take␊1"});
    EXPECT_EQ(h.model().masters().front().url, shoot / "Sound" / "take\n1.wav") << "the path stays as it is";
    EXPECT_EQ(cameraNames(h.model()), std::vector<QString>{"Cam␊B"});
    EXPECT_EQ(h.model().cameras().front().clips.front(), shoot / "Cam\nB" / "B\xff.mov");
    EXPECT_EQ(leveledLog(h.model()), std::vector<QString>{"Added 1 audio file(s) and 1 camera folder(s)"});
}

TEST(SessionIntake, TakesTenThousandFiles)
{
    SessionHarness h;
    const fs::path shoot = h.dir() / "Shoot";
    for (int cam = 0; cam < 10; ++cam)
        for (int clip = 0; clip < 1000; ++clip)
            touch(shoot / ("Cam" + std::to_string(cam)) / ("C" + std::to_string(clip) + ".mov"));
    h.model().add({shoot});
    ASSERT_EQ(h.model().cameras().size(), 10u);
    EXPECT_EQ(h.model().cameras().front().clips.size(), 1000u);
    // Index 10 holds C10 when numbers sort by value: C0 to C9 take the first ten places. A plain
    // text sort would run C0, C1, C10, C100 and on, and have C107 there.
    EXPECT_EQ(h.model().cameras().front().clips[10].filename(), "C10.mov");
    EXPECT_EQ(leveledLog(h.model()), std::vector<QString>{"Added 0 audio file(s) and 10 camera folder(s)"});
}

// How many files under `folder` the process has mapped now (one line each).
int mappedFilesUnder(const fs::path& folder)
{
    std::ifstream maps("/proc/self/maps");
    int mapped = 0;
    // The kernel lists a mapped file with its path, so a line containing the folder's path adds
    // one and any other line adds zero.
    for (std::string line; std::getline(maps, line);)
        mapped += line.find(folder.string()) != std::string::npos;
    return mapped;
}

TEST(SessionIntake, HoldsOneAudioFileOpenAtATime)
{
    // The system gives a process about 65,000 mappings: a drop of more WAV
    // files than that must not hold one per file.
    SessionHarness h;
    const fs::path sound = h.dir() / "Sound";
    TestWav tiny;
    tiny.seconds = 0.01;
    tiny.timeReference = uint64_t(8000) * 3600;
    // With 300 files, a reader that kept them all mapped would reach a count far above the limit
    // of one.
    for (int i = 0; i < 300; ++i)
        writeTestWav(sound / ("T" + std::to_string(i) + ".wav"), tiny);

    std::atomic<bool> watching{true};
    std::atomic<int> most{0};
    // Looks again and again while add runs on the main thread. This thread alone writes most, so
    // reading and then storing it in two steps loses no update.
    std::thread watcher([&] {
        while (watching)
            most = std::max(most.load(), mappedFilesUnder(sound));
    });
    h.model().add({sound});
    watching = false;
    watcher.join();
    EXPECT_EQ(h.model().masters().size(), 300u);
    EXPECT_EQ(h.model().masterInfo().size(), 300u);
    // At most one, not exactly one: the watcher takes samples and may miss a file that is mapped
    // for a very short time. The value is read after join, when the last sample is in.
    EXPECT_LE(most.load(), 1);
    EXPECT_EQ(mappedFilesUnder(sound), 0);
}

TEST(SessionIntake, NoSyncStartsWhileFilesAreReadAndWhatIsReadIsTold)
{
    SessionHarness h;
    writeTestWav(h.dir() / "Sound" / "T1.wav", TestWav{});
    touch(h.dir() / "CamA" / "A001.mov");
    touch(h.dir() / "Day2" / "CamB" / "B001.mov");
    writeTestWav(h.dir() / "Day2" / "T2.wav", TestWav{});
    h.model().add({h.dir() / "Sound", h.dir() / "CamA"});
    ASSERT_TRUE(h.model().canSync());

    // Reads wait until they are let go.
    std::promise<void> go;
    // Shared, because the reader waits on it once for each of the two intakes, and because a
    // reader that captures it can be copied, which a plain future would not allow.
    std::shared_future<void> gate = go.get_future().share();
    h.model().setIntakeReader([gate](const std::vector<fs::path>& given, AudioHeaderCache& headers,
                                     const std::atomic<bool>* stop) {
        gate.wait();
        return IntakeScan::read(given, headers, stop);
    });
    // Set up after the first add, so it counts the background intakes alone: one signal as each is
    // asked for, 2, and one more as each ends, 4 in all.
    QSignalSpy told(&h.model(), &SessionModel::takingInChanged);
    h.model().addInBackground({h.dir() / "Day2" / "CamB", h.dir() / "Day2" / "T2.wav", h.dir() / "Gone"});
    h.model().addInBackground({h.dir() / "Day2"});
    EXPECT_EQ(told.count(), 2);
    // Covers both waiting intakes together: the folders CamB and Day2, and the files T2.wav and
    // Gone.
    EXPECT_EQ(h.model().reading(), (SessionModel::Reading{2, 2})) << "a missing path counts as a file";
    EXPECT_FALSE(h.model().canSync());
    // Asking for a sync while files are being read must do nothing, so the phase stays at setup.
    h.model().startSync();
    EXPECT_EQ(h.model().phase(), SessionModel::Phase::setup);

    go.set_value();
    ASSERT_TRUE(waitForIntake(h.model()));
    EXPECT_EQ(h.model().reading(), SessionModel::Reading{});
    EXPECT_EQ(told.count(), 4);
    // CamB is reached twice, by itself and again inside Day2, but ends up as one camera beside
    // CamA.
    EXPECT_EQ(h.model().cameras().size(), 2u);
    EXPECT_TRUE(h.model().canSync());
}

TEST(SessionIntake, AReadThatFailsIsLoggedAndTheNextIsTakenIn)
{
    SessionHarness h;
    touch(h.dir() / "CamA" / "A001.mov");
    h.model().setIntakeReader(
        [](const std::vector<fs::path>& given, AudioHeaderCache& headers, const std::atomic<bool>* stop) {
            // Fails by name before touching the disk, so the folder Bad need not exist. Other
            // paths go to the real reader.
            if (given.size() == 1 && given[0].filename() == "Bad")
                throw std::runtime_error("out of luck");
            return IntakeScan::read(given, headers, stop);
        });
    h.model().addInBackground({h.dir() / "Bad"});
    h.model().addInBackground({h.dir() / "CamA"});
    // Becomes true only if the failed read is also counted as finished; otherwise the model would
    // go on taking in and the wait would run out.
    ASSERT_TRUE(waitUntil([&] { return !h.model().isTakingIn(); }, std::chrono::seconds(10)));
    EXPECT_EQ(cameraNames(h.model()), std::vector<QString>{"CamA"});
    // The warning carries the path and the exception's own text. No "nothing new" line follows for
    // the failed read.
    EXPECT_EQ(leveledLog(h.model()),
              (std::vector<QString>{"W: Could not read " + QString::fromStdString((h.dir() / "Bad").string()) +
                                        ": out of luck",
                                    "Added 0 audio file(s) and 1 camera folder(s)"}));
}

TEST(SessionIntake, BackgroundIntakesAreTakenInInTheOrderAskedFor)
{
    SessionHarness h;
    touch(h.dir() / "Day1" / "CamA" / "A001.mov");
    touch(h.dir() / "Day2" / "CamA" / "A001.mov");
    writeTestWav(h.dir() / "Day2" / "Sound" / "T1.wav", TestWav{});
    h.model().addInBackground({h.dir() / "Day1" / "CamA"});
    h.model().addInBackground({h.dir() / "Day2"});
    // Checked before any waiting, so the calls must have returned with their work still pending
    // and the camera list untouched.
    EXPECT_TRUE(h.model().isTakingIn());
    EXPECT_TRUE(h.model().cameras().empty()) << "read away from the caller";
    ASSERT_TRUE(waitForIntake(h.model()));
    // Each read against what the one before left: the second CamA is the one renamed.
    EXPECT_EQ(cameraNames(h.model()), (std::vector<QString>{"CamA", "CamA (Day2)"}));
    // The first intake names the shoot after the folder above CamA, and the second finds a name in
    // place and leaves it. Were the order swapped, this would be "Day2".
    EXPECT_EQ(h.model().name(), "Day1");
    EXPECT_EQ(leveledLog(h.model()), (std::vector<QString>{"Added 0 audio file(s) and 1 camera folder(s)",
                                                           "Added 1 audio file(s) and 1 camera folder(s)"}));
}

} // namespace
} // namespace kn::test
