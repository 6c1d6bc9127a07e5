#include <algorithm>
#include <atomic>
#include <barrier>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>
#include <QTest>
#include <QtEndian>

#include "app/LocalListener.h"
#include "app/SingleInstance.h"
#include "core/io/AppPaths.h"
#include "support/OtherUser.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/qt/EventLoop.h"

namespace kn {
namespace {

namespace fs = std::filesystem;
using Role = SingleInstance::Role;
using Paths = std::vector<fs::path>;

QString qPath(const fs::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

// The files of one filesOpened signal the spy caught.
Paths filesOf(const QList<QVariant>& signal)
{
    return signal.at(0).value<Paths>();
}

// Starts a second program's worth of SingleInstance in another thread, keeping
// this thread's event loop running so the first can answer.
Role startInAnotherThread(const fs::path& folder, const Paths& files,
                          std::chrono::milliseconds patience = std::chrono::seconds(5))
{
    std::atomic<bool> done = false;
    Role role = Role::unavailable;
    std::thread second([&] {
        SingleInstance instance(folder);
        role = instance.start(files, patience);
        done = true;
    });
    while (!done)
        QTest::qWait(5);
    second.join();
    return role;
}

Role startInAnotherThread(const std::vector<fs::path>& folders, const Paths& files,
                          std::chrono::milliseconds patience = std::chrono::seconds(5))
{
    std::atomic<bool> done = false;
    Role role = Role::unavailable;
    std::thread second([&] {
        SingleInstance instance(folders);
        role = instance.start(files, patience);
        done = true;
    });
    while (!done)
        QTest::qWait(5);
    second.join();
    return role;
}

// The first program takes handed-over files once it reads the later start's
// confirmation, which may come in just after that start has returned.
bool openedTimes(const QSignalSpy& opened, int times)
{
    return test::waitUntil([&] { return opened.count() >= times; }, std::chrono::seconds(5)) &&
           opened.count() == times;
}

// A socket file with nobody listening, as a crashed program leaves it.
void leaveStaleSocket(const fs::path& path)
{
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    ASSERT_LT(text.size(), sizeof address.sun_path);
    std::copy(text.begin(), text.end(), address.sun_path);
    ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(socket);
}

mode_t modeOf(const fs::path& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// The next line the program prints, which may have come in already while
// another wait ran the event loop.
QByteArray nextLine(QProcess& process)
{
    while (!process.canReadLine())
        if (!process.waitForReadyRead(10000))
            return {};
    return process.readLine();
}

// Whether the process has ended, also when that was noticed already while
// another wait ran the event loop (then waitForFinished has nothing to wait
// for and says false).
bool ended(QProcess& process)
{
    return process.state() == QProcess::NotRunning || process.waitForFinished(10000);
}

QByteArray frame(const QByteArray& bytes)
{
    char length[4];
    qToBigEndian(static_cast<quint32>(bytes.size()), length);
    return QByteArray(length, 4) + bytes;
}

// The lock hook of SingleInstance for the scope of one test.
class LockHook {
public:
    explicit LockHook(std::function<int(const fs::path&)> hook)
    {
        SingleInstance::setLockHookForTesting(std::move(hook));
    }
    ~LockHook() { SingleInstance::setLockHookForTesting({}); }
    LockHook(const LockHook&) = delete;
    LockHook& operator=(const LockHook&) = delete;
};

// A folder under `base` where the lock can be held but whose socket's path is
// longer than a local socket's name may be, as under a long home folder.
fs::path beyondASocketsName(const fs::path& base)
{
    const fs::path folder = base / std::string(100, 'u') / "Kestrelon";
    EXPECT_GE((folder / "instance.socket").native().size(), sizeof(sockaddr_un::sun_path));
    return folder;
}

struct SingleInstanceTest : ::testing::Test {
    test::TempDir dir;
    fs::path folder = dir.path() / "runtime" / "Kestrelon";
    void SetUp() override { fs::create_directories(folder.parent_path()); }
};

TEST_F(SingleInstanceTest, ASecondStartHandsOverItsFilesExactly)
{
    SingleInstance first(folder);
    ASSERT_EQ(first.start({}), Role::first);
    EXPECT_TRUE(first.isListening());
    QSignalSpy opened(&first, &SingleInstance::filesOpened);

    // Names as the file system has them: a Latin-1 name from an old card is
    // not UTF-8, and goes over byte for byte.
    const Paths files = {
        "/shoot/day 1/A001.mov", "/shoot/line\nbreak.wav", "/shoot/ünïcødé ✓.mxf", "/shoot/./B/../C002.MOV",
        "relative/take.wav", "/shoot/trailing/", "/shoot/Gr\xF6\xDF" "e.WAV",
    };
    const fs::path here = fs::current_path();
    ASSERT_EQ(startInAnotherThread(folder, files), Role::handedOver);
    ASSERT_TRUE(openedTimes(opened, 1));
    const Paths expected = {
        "/shoot/day 1/A001.mov", "/shoot/line\nbreak.wav", "/shoot/ünïcødé ✓.mxf", "/shoot/C002.MOV",
        here / "relative/take.wav", "/shoot/trailing", "/shoot/Gr\xF6\xDF" "e.WAV",
    };
    EXPECT_EQ(filesOf(opened.at(0)), expected);

    // A start without files only asks for the window.
    ASSERT_EQ(startInAnotherThread(folder, {}), Role::handedOver);
    ASSERT_TRUE(openedTimes(opened, 2));
    EXPECT_EQ(filesOf(opened.at(1)), Paths());
}

TEST_F(SingleInstanceTest, ASecondProcessHandsOverAndExits)
{
    SingleInstance first(folder);
    ASSERT_EQ(first.start({}), Role::first);
    QSignalSpy opened(&first, &SingleInstance::filesOpened);
    test::TempDir elsewhere;

    QProcess second;
    second.setWorkingDirectory(qPath(elsewhere.path()));
    second.start(KN_HANDOVER_HELPER, {qPath(folder), "hand", "take 1.wav", "/shoot/A\n001.mov", "../up.wav"});
    ASSERT_TRUE(opened.wait(10000));
    ASSERT_TRUE(ended(second));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_EQ(second.readAllStandardOutput(), "handedOver\n");
    const Paths expected = {
        elsewhere.path() / "take 1.wav", "/shoot/A\n001.mov", elsewhere.path().parent_path() / "up.wav",
    };
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(filesOf(opened.at(0)), expected);
}

TEST_F(SingleInstanceTest, AStartAfterTheFirstCrashedTakesOver)
{
    QProcess crashing;
    crashing.start(KN_HANDOVER_HELPER, {qPath(folder), "hold"});
    ASSERT_EQ(nextLine(crashing), "first\n") << crashing.readAllStandardError().toStdString();

    // While it runs, it is the one that gets the files.
    EXPECT_EQ(startInAnotherThread(folder, {"/shoot/A001.mov"}), Role::handedOver);
    EXPECT_EQ(nextLine(crashing), "list 1\n");

    crashing.kill();
    ASSERT_TRUE(ended(crashing));
    ASSERT_TRUE(fs::exists(fs::symlink_status(folder / "instance.socket"))); // left behind

    SingleInstance next(folder);
    ASSERT_EQ(next.start({}), Role::first);
    EXPECT_TRUE(next.isListening());
    QSignalSpy opened(&next, &SingleInstance::filesOpened);
    EXPECT_EQ(startInAnotherThread(folder, {"/shoot/B001.mov"}), Role::handedOver);
    ASSERT_TRUE(openedTimes(opened, 1));
    EXPECT_EQ(filesOf(opened.at(0)), Paths{"/shoot/B001.mov"});
}

TEST_F(SingleInstanceTest, AStaleSocketFileIsReplaced)
{
    fs::create_directories(folder);
    leaveStaleSocket(folder / "instance.socket");
    SingleInstance first(folder);
    ASSERT_EQ(first.start({}), Role::first);
    EXPECT_TRUE(first.isListening());
    QSignalSpy opened(&first, &SingleInstance::filesOpened);
    EXPECT_EQ(startInAnotherThread(folder, {"/a.wav"}), Role::handedOver);
    EXPECT_TRUE(openedTimes(opened, 1));
}

// Also where the first has to listen in a later place than its lock's.
TEST_F(SingleInstanceTest, StartsAtTheSameMomentMakeExactlyOneFirst)
{
    const fs::path next = dir.path() / "next" / "Kestrelon";
    const fs::path beyond = beyondASocketsName(dir.path());
    for (const auto& places : {std::vector<fs::path>{folder}, std::vector<fs::path>{beyond, next}}) {
        SCOPED_TRACE(places.front().string());
        constexpr int kStarts = 6;
        std::barrier together(kStarts);
        std::vector<Role> roles(kStarts, Role::unavailable);
        // Qt threads: the first listens, and its server needs one.
        std::vector<std::unique_ptr<QThread>> threads;
        for (int i = 0; i < kStarts; ++i) {
            threads.emplace_back(QThread::create([&, i] {
                SingleInstance instance(places);
                together.arrive_and_wait();
                // No event loop runs in these threads, so the first cannot answer
                // and the others give up after a short wait.
                roles[i] = instance.start({"/a.wav"}, std::chrono::milliseconds(300));
                together.arrive_and_wait(); // the first keeps its lock until all have tried
            }));
            threads.back()->start();
        }
        for (auto& thread : threads)
            ASSERT_TRUE(thread->wait(10000));
        EXPECT_EQ(std::count(roles.begin(), roles.end(), Role::first), 1);
        EXPECT_EQ(std::count(roles.begin(), roles.end(), Role::unavailable), kStarts - 1);
    }
}

TEST_F(SingleInstanceTest, OnlyTheSameUserCanReachTheSocket)
{
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::all, fs::perm_options::replace);
    SingleInstance first(folder);
    ASSERT_EQ(first.start({}), Role::first);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder / "instance.socket") & 077, 0u);
    EXPECT_EQ(modeOf(folder / "instance.lock") & 077, 0u);
}

TEST_F(SingleInstanceTest, RefusesAFolderThatIsALink)
{
    fs::create_directories(dir.path() / "elsewhere");
    fs::create_directory_symlink(dir.path() / "elsewhere", folder);
    SingleInstance instance(folder);
    EXPECT_EQ(instance.start({"/a.wav"}, std::chrono::milliseconds(100)), Role::unavailable);
    EXPECT_EQ(instance.failure(), SingleInstance::Failure::noPrivateFolder);
    EXPECT_FALSE(instance.isListening());
    EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));
}

TEST_F(SingleInstanceTest, DropsBrokenMessagesAndRelativePaths)
{
    SingleInstance first(folder);
    ASSERT_EQ(first.start({}), Role::first);
    QSignalSpy opened(&first, &SingleInstance::filesOpened);
    const QString name = qPath(folder / "instance.socket");

    const QList<QByteArray> broken = {
        QByteArray("\xff\xff\xff\xff", 4) + "junk", // a length no path has
        frame("/a.wav") + QByteArray("\x00\x00\x00\x09/b", 7), // stops half-way
    };
    for (const QByteArray& message : broken) {
        QLocalSocket client;
        client.connectToServer(name);
        ASSERT_TRUE(client.waitForConnected(2000));
        client.write(message);
        client.flush();
        QTest::qWait(100);
        client.disconnectFromServer();
        QTest::qWait(50);
    }
    EXPECT_EQ(opened.count(), 0);

    // A sender that has the answer but goes without confirming gives nothing.
    {
        QLocalSocket client;
        client.connectToServer(name);
        ASSERT_TRUE(client.waitForConnected(2000));
        client.write(frame("/gone.wav") + QByteArray(4, '\0'));
        client.flush();
        QTRY_COMPARE_WITH_TIMEOUT(client.bytesAvailable(), 1, 2000);
        EXPECT_EQ(client.read(1), "K");
        client.disconnectFromServer();
        QTest::qWait(100);
    }
    EXPECT_EQ(opened.count(), 0);

    QLocalSocket client;
    client.connectToServer(name);
    ASSERT_TRUE(client.waitForConnected(2000));
    client.write(frame("/a.wav") + frame("relative.wav") + frame("/b.wav") + QByteArray(4, '\0'));
    client.flush();
    QTRY_COMPARE_WITH_TIMEOUT(client.bytesAvailable(), 1, 2000);
    EXPECT_EQ(client.read(1), "K");
    QTest::qWait(50);
    EXPECT_EQ(opened.count(), 0) << "taken before the sender confirmed";
    client.write("C");
    client.flush();
    ASSERT_TRUE(opened.wait(2000));
    EXPECT_EQ(filesOf(opened.at(0)), (Paths{"/a.wav", "/b.wav"}));
}

// A later start may end (its connection closed with it) before the first
// program has read its confirmation: what it sent is read all the same, and
// its files are taken, once.
TEST_F(SingleInstanceTest, AStartThatEndedBeforeItsConfirmationWasReadStillHandsOver)
{
    SingleInstance first(folder);
    ASSERT_EQ(first.start({}), Role::first);
    QSignalSpy opened(&first, &SingleInstance::filesOpened);
    for (const bool abort : {false, true}) {
        SCOPED_TRACE(abort ? "cut off" : "closed");
        QLocalSocket client;
        client.connectToServer(qPath(folder / "instance.socket"));
        ASSERT_TRUE(client.waitForConnected(10000));
        client.write(frame("/shoot/A001.mov") + QByteArray(4, '\0'));
        ASSERT_TRUE(test::waitUntil([&] { return client.bytesAvailable() > 0; }, std::chrono::seconds(10)));
        EXPECT_EQ(client.read(1), "K");
        // The confirmation and the end arrive together: this thread runs no
        // events between them.
        client.write("C");
        ASSERT_TRUE(client.waitForBytesWritten(10000));
        if (abort)
            client.abort();
        else
            client.disconnectFromServer();
        ASSERT_TRUE(openedTimes(opened, abort ? 2 : 1));
        EXPECT_EQ(filesOf(opened.back()), Paths{"/shoot/A001.mov"});
    }
}

// The first program's thread is busy (it runs no events) for longer than a
// later start waits: that start gives up and says why, and the first, once
// free, does not open the files behind its back.
TEST_F(SingleInstanceTest, FilesALaterStartGaveUpOnAreNeverOpened)
{
    SingleInstance first(folder);
    ASSERT_EQ(first.start({}), Role::first);
    QSignalSpy opened(&first, &SingleInstance::filesOpened);

    Role role = Role::first;
    QString said;
    std::thread([&] {
        SingleInstance later(folder);
        role = later.start({"/shoot/A001.mov"}, std::chrono::milliseconds(300));
        said = later.failureText();
        EXPECT_EQ(later.failure(), SingleInstance::Failure::noAnswer);
    }).join(); // this thread runs no events meanwhile
    EXPECT_EQ(role, Role::unavailable);
    EXPECT_EQ(said, "Kestrelon is already running but was too busy to take these files within 0.3 s, so they were "
                    "not opened. Try again when it is free.");

    QTest::qWait(300);
    EXPECT_EQ(opened.count(), 0);
    // Free again, it takes the next start's files.
    ASSERT_EQ(startInAnotherThread(folder, {"/shoot/B001.mov"}), Role::handedOver);
    ASSERT_TRUE(openedTimes(opened, 1));
    EXPECT_EQ(filesOf(opened.at(0)), Paths{"/shoot/B001.mov"});
}

// A burst of later starts that all give up, at once: each connects, sends
// an empty list and, once answered, goes without confirming. Connections the
// system would not queue are refused at once. All are held open until
// `whileHeld` returns; then each goes as soon as it is answered or dropped,
// which lets the program take the next.
struct Burst {
    int refused = 0;
    int answered = 0;
    int dropped = 0; // taken, then closed unanswered
};

Burst burstOfGiveUps(const fs::path& socketPath, int count, const std::function<void()>& whileHeld)
{
    Burst burst;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = socketPath.string();
    EXPECT_LT(text.size(), sizeof address.sun_path);
    std::copy(text.begin(), text.end(), address.sun_path);
    std::vector<pollfd> open;
    for (int i = 0; i < count; ++i) {
        const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (client < 0) {
            ADD_FAILURE() << "the test itself has no descriptors left";
            break;
        }
        if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ++burst.refused;
            ::close(client);
            continue;
        }
        const char end[4] = {};
        EXPECT_EQ(::write(client, end, 4), 4);
        open.push_back({client, POLLIN, 0});
    }
    whileHeld();
    while (!open.empty()) {
        if (::poll(open.data(), open.size(), 30'000) <= 0) {
            ADD_FAILURE() << open.size() << " connections neither answered nor dropped";
            break;
        }
        for (auto at = open.begin(); at != open.end();) {
            if (at->revents == 0) {
                ++at;
                continue;
            }
            char answer = 0;
            if (::read(at->fd, &answer, 1) == 1 && answer == 'K')
                ++burst.answered;
            else
                ++burst.dropped;
            ::close(at->fd);
            at = open.erase(at);
        }
    }
    for (const pollfd& left : open)
        ::close(left.fd);
    return burst;
}

// How many descriptors below `limit` the process has open.
int descriptorsBelow(qint64 pid, int limit)
{
    int used = 0;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        used += std::stoi(entry.path().filename().string()) < limit ? 1 : 0;
    return used;
}

// Many later starts at once (a script, a file manager that starts one per
// file, a stuck launcher) must not close the running program's door. Here
// the program has so few descriptors that even the few connections it takes
// at once use them up while they are held: a connection it cannot take then
// waits until it can, it says so, and none is dropped. Once the burst is
// over, a later start hands its files over as ever.
TEST_F(SingleInstanceTest, TheProgramListensOnAfterABurstOfConnections)
{
    constexpr int kBurst = 200;
    constexpr int kDescriptors = 12;
    QProcess first;
    first.setChildProcessModifier([] {
        const rlimit files{kDescriptors, kDescriptors};
        ::setrlimit(RLIMIT_NOFILE, &files);
    });
    first.start(KN_HANDOVER_HELPER, {qPath(folder), "hold"});
    ASSERT_EQ(nextLine(first), "first\n") << first.readAllStandardError().toStdString();
    const int spare = kDescriptors - descriptorsBelow(first.processId(), kDescriptors);
    ASSERT_GE(spare, 1);
    ASSERT_LT(spare, LocalListener::kMaxTakenAtOnce) << "it would never run out";

    QByteArray log;
    const Burst burst = burstOfGiveUps(folder / "instance.socket", kBurst, [&] {
        // All it could take are held: the next one it tries is one too many.
        first.setReadChannel(QProcess::StandardError);
        while (!log.contains("no connection can be taken now") && first.waitForReadyRead(30'000))
            log += first.readAllStandardError();
        first.setReadChannel(QProcess::StandardOutput);
    });
    EXPECT_TRUE(log.contains("Later starts wait: no connection can be taken now (Too many open files)"))
        << log.toStdString();
    EXPECT_EQ(burst.dropped, 0) << "taken, then dropped unanswered";
    EXPECT_GT(burst.answered, spare);
    EXPECT_EQ(burst.answered + burst.refused, kBurst);

    QProcess later;
    later.start(KN_HANDOVER_HELPER, {qPath(folder), "hand", "/shoot/A001.mov"});
    ASSERT_TRUE(ended(later));
    EXPECT_EQ(later.exitCode(), 0) << later.readAllStandardError().toStdString();
    EXPECT_EQ(later.readAllStandardOutput(), "handedOver\n");
    EXPECT_EQ(nextLine(first), "list 1\n");
    first.kill();
    ASSERT_TRUE(ended(first));
}

// Sends `bytes` on a raw connection to the program (whose end may be closed
// already: no signal then, only an error).
bool sendRaw(int client, const QByteArray& bytes)
{
    return ::send(client, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

// Whether the program answered on a raw connection, or closed it (then the
// answer is empty), while this thread runs the first program's events.
std::optional<QByteArray> answerOn(int client)
{
    const bool came = test::waitUntil([&] {
        pollfd one{client, POLLIN, 0};
        return ::poll(&one, 1, 0) == 1;
    }, std::chrono::seconds(10));
    if (!came)
        return std::nullopt;
    char byte = 0;
    return ::read(client, &byte, 1) == 1 ? QByteArray(1, byte) : QByteArray();
}

// Anything that connects and sends something other than a whole list (a
// stray program, a script, a later start cut off) and closes is dropped
// without a word on the program's output, however many of them come; the
// next later start hands its files over as ever.
TEST_F(SingleInstanceTest, ABrokenMessageIsDroppedQuietlyAndTheNextStartStillHandsOver)
{
    QProcess first;
    first.start(KN_HANDOVER_HELPER, {qPath(folder), "hold"});
    ASSERT_EQ(nextLine(first), "first\n") << first.readAllStandardError().toStdString();
    const QByteArray end(4, '\0');
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"a length no path has", QByteArray("\xff\xff\xff\xff", 4) + "junk"},
        {"text", "hello world"},
        {"half a length", "ab"},
        {"a list cut off half-way", frame("/a.wav") + QByteArray("\x00\x00\x00\x09/b", 7)},
        {"a list and a wrong confirmation", frame("/a.wav") + end + "X"},
        {"a list gone before its answer", frame("/a.wav") + end},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A few of each: how the program meets a sender that is gone (its
        // end of file read with the bytes, or found on answering) varies.
        for (int i = 0; i < 4; ++i) {
            const int client = LocalListener::connectTo(folder / "instance.socket");
            ASSERT_GE(client, 0);
            EXPECT_TRUE(sendRaw(client, c.bytes));
            ::close(client);
        }

        QProcess later;
        later.start(KN_HANDOVER_HELPER, {qPath(folder), "hand", "/shoot/A001.mov"});
        ASSERT_TRUE(ended(later));
        EXPECT_EQ(later.readAllStandardOutput(), "handedOver\n") << later.readAllStandardError().toStdString();
        EXPECT_EQ(nextLine(first), "list 1\n");
    }
    first.kill();
    ASSERT_TRUE(ended(first));
    EXPECT_EQ(first.readAllStandardError().toStdString(), "");
}

// Connections that send nothing (a stuck launcher, a script that holds them
// open) are dropped soon while others wait their turn, so a later start
// queued behind many of them still hands its files over within its patience.
TEST_F(SingleInstanceTest, ConnectionsThatSendNothingDoNotHoldUpALaterStart)
{
    SingleInstance first(folder);
    ASSERT_EQ(first.start({}), Role::first);
    QSignalSpy opened(&first, &SingleInstance::filesOpened);
    // Several times as many as it takes at once, all queued before the later start.
    std::vector<int> idle;
    for (int i = 0; i < 4 * LocalListener::kMaxTakenAtOnce; ++i) {
        const int client = LocalListener::connectTo(folder / "instance.socket");
        ASSERT_GE(client, 0);
        idle.push_back(client);
    }
    EXPECT_EQ(startInAnotherThread(folder, {"/shoot/A001.mov"}), Role::handedOver);
    ASSERT_TRUE(openedTimes(opened, 1));
    EXPECT_EQ(filesOf(opened.at(0)), Paths{"/shoot/A001.mov"});
    for (const int client : idle)
        ::close(client);
}

// Only a sender that holds others up before it is answered is cut off for
// being slow: one that pauses while no one else waits is heard out, and one
// that has its answer is never dropped before its confirmation, whoever
// waits (the confirmation may be on its way, and then the files are the
// program's).
TEST_F(SingleInstanceTest, ASlowSenderIsCutOffOnlyWhenItHoldsUpOthersBeforeItsAnswer)
{
    SingleInstance first(folder);
    ASSERT_EQ(first.start({}), Role::first);
    QSignalSpy opened(&first, &SingleInstance::filesOpened);
    const fs::path socket = folder / "instance.socket";
    const QByteArray list = frame("/shoot/A001.mov") + QByteArray(4, '\0');
    // Far longer than a connection that sends nothing is kept while others wait.
    constexpr int kPauseMs = 600;
    std::vector<int> others;
    // Enough that some still wait their turn when the pause ends.
    const auto queueOthers = [&] {
        for (int i = 0; i < 8 * LocalListener::kMaxTakenAtOnce; ++i) {
            others.push_back(LocalListener::connectTo(socket));
            EXPECT_GE(others.back(), 0);
        }
    };

    for (const bool othersWait : {false, true}) {
        SCOPED_TRACE(othersWait ? "answered, others waiting" : "half-way, no one else waiting");
        const int client = LocalListener::connectTo(socket);
        ASSERT_GE(client, 0);
        if (othersWait) {
            ASSERT_TRUE(sendRaw(client, list));
            ASSERT_EQ(answerOn(client), QByteArray("K"));
            queueOthers();
        } else {
            ASSERT_TRUE(sendRaw(client, list.left(6)));
        }
        QTest::qWait(kPauseMs);
        if (!othersWait) {
            ASSERT_TRUE(sendRaw(client, list.mid(6)));
            ASSERT_EQ(answerOn(client), QByteArray("K"));
        }
        ASSERT_TRUE(sendRaw(client, "C"));
        EXPECT_TRUE(openedTimes(opened, othersWait ? 2 : 1));
        EXPECT_EQ(filesOf(opened.back()), Paths{"/shoot/A001.mov"});
        ::close(client);
    }
    for (const int other : others)
        ::close(other);
}

// Each way of failing is told as it is, with or without files.
TEST_F(SingleInstanceTest, AFailedStartSaysWhy)
{
    // A program holds the lock but never listens (it could make no socket).
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    const int held = ::open((folder / "instance.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    for (const bool withFiles : {true, false}) {
        SingleInstance later(folder);
        // In this same process the lock is another open file's, so it is held.
        EXPECT_EQ(later.start(withFiles ? Paths{"/a.wav"} : Paths(), std::chrono::milliseconds(200)),
                  Role::unavailable);
        EXPECT_EQ(later.failure(), SingleInstance::Failure::noListener);
        EXPECT_EQ(later.failureText(),
                  withFiles ? "Kestrelon is already running but a later start cannot reach it, so these files were "
                              "not opened. Add them from its window."
                            : "Kestrelon is already running but a later start cannot reach it to show its window.");
    }
    ::close(held);
}

// Where another user could have put something first, nothing of ours goes.
TEST_F(SingleInstanceTest, RefusesAFolderThatIsNotThisUsersAlone)
{
    fs::create_directories(dir.path() / "elsewhere");
    test::writeAll(dir.path() / "plain-file", "x");
    struct Case {
        const char* what;
        fs::path folder;
        std::function<void(const fs::path&)> plant;
        QString problem;
    };
    const Case cases[] = {
        {"a link", dir.path() / "link" / "Kestrelon",
         [&](const fs::path& f) {
             fs::create_directories(f.parent_path());
             fs::create_directory_symlink(dir.path() / "elsewhere", f);
         },
         "is a link"},
        {"a link to nowhere", dir.path() / "dangling" / "Kestrelon",
         [&](const fs::path& f) {
             fs::create_directories(f.parent_path());
             fs::create_directory_symlink(dir.path() / "nowhere", f);
         },
         "is a link"},
        {"a file", dir.path() / "file" / "Kestrelon",
         [](const fs::path& f) {
             fs::create_directories(f.parent_path());
             test::writeAll(f, "x");
         },
         "is not a folder"},
        {"under a file", dir.path() / "plain-file" / "Kestrelon", [](const fs::path&) {},
         "cannot be made (Not a directory)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant(c.folder);
        SingleInstance instance(c.folder);
        EXPECT_EQ(instance.start({"/a.wav"}, std::chrono::milliseconds(100)), Role::unavailable);
        EXPECT_EQ(instance.failure(), SingleInstance::Failure::noPrivateFolder);
        EXPECT_EQ(instance.failureText(), "Kestrelon cannot start: only one copy of it may run for a user, and the "
                                          "folder that makes sure of that, "
                      + qPath(c.folder) + ", " + c.problem + ".");
        EXPECT_FALSE(instance.isListening());
    }
    EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));
    EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
}

TEST_F(SingleInstanceTest, RefusesAnotherUsersFolder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make a folder as another user here";
    const fs::path shared = dir.path() / "shared";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms::all, fs::perm_options::replace);
    test::openToEveryone(shared);
    {
        test::AsOtherUser other;
        ASSERT_EQ(::mkdir((shared / "Kestrelon").c_str(), 0777), 0);
    }
    SingleInstance instance(shared / "Kestrelon");
    EXPECT_EQ(instance.start({}, std::chrono::milliseconds(100)), Role::unavailable);
    EXPECT_TRUE(instance.failureText().endsWith(", belongs to another user.")) << instance.failureText().toStdString();
    EXPECT_TRUE(fs::is_empty(shared / "Kestrelon"));
}

// Restores the two variables the lock's place depends on when it goes.
struct LockPlaces {
    LockPlaces() : runtime(qgetenv("XDG_RUNTIME_DIR")), cache(qgetenv("XDG_CACHE_HOME")) {}
    ~LockPlaces()
    {
        qputenv("XDG_RUNTIME_DIR", runtime);
        qputenv("XDG_CACHE_HOME", cache);
    }
    static void set(const char* name, const std::optional<fs::path>& value)
    {
        if (value)
            qputenv(name, QByteArray::fromStdString(value->string()));
        else
            qunsetenv(name);
    }
    QByteArray runtime;
    QByteArray cache;
};

TEST(SingleInstanceFolder, IsTheCacheFolderFirstWithOrWithoutARuntimeFolder)
{
    LockPlaces places;
    const fs::path cache = fs::path(places.cache.toStdString()) / "Kestrelon";
    const fs::path runtime = fs::path(places.runtime.toStdString()) / "Kestrelon";
    EXPECT_EQ(SingleInstance::standardFolders(), (std::vector<fs::path>{cache, runtime}));
    // Never under the shared temporary folder, where another user could make
    // the folder, or a link by its name, first.
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(SingleInstance::standardFolders(), std::vector<fs::path>{cache});
    qputenv("XDG_RUNTIME_DIR", "relative/run");
    EXPECT_EQ(SingleInstance::standardFolders(), std::vector<fs::path>{cache});
    qunsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(SingleInstance::standardFolders(), std::vector<fs::path>{AppPaths::homeFolder() / ".cache" / "Kestrelon"});
}

// A start from a desktop session (with a runtime folder) and one from a
// shell without it find the same lock: only one of them runs.
TEST_F(SingleInstanceTest, StartsWithAndWithoutARuntimeFolderFindEachOther)
{
    LockPlaces places;
    LockPlaces::set("XDG_CACHE_HOME", dir.path() / "cache");
    fs::create_directories(dir.path() / "run");
    fs::permissions(dir.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
    for (const bool firstHasRuntime : {true, false}) {
        SCOPED_TRACE(firstHasRuntime ? "the first with a runtime folder" : "the later start with one");
        LockPlaces::set("XDG_RUNTIME_DIR", firstHasRuntime ? std::optional(dir.path() / "run") : std::nullopt);
        SingleInstance first;
        ASSERT_EQ(first.start({}), Role::first);
        QSignalSpy opened(&first, &SingleInstance::filesOpened);
        LockPlaces::set("XDG_RUNTIME_DIR", firstHasRuntime ? std::nullopt : std::optional(dir.path() / "run"));
        EXPECT_EQ(startInAnotherThread(SingleInstance::standardFolders(), {"/shoot/A001.mov"}), Role::handedOver);
        ASSERT_TRUE(openedTimes(opened, 1));
        EXPECT_EQ(filesOf(opened.at(0)), Paths{"/shoot/A001.mov"});
    }
}

// Under a home folder whose path is long (common on managed and network
// setups) a socket beside the lock in the cache folder would have a longer
// path than a local socket's name may be. The program keeps its lock there
// and listens in the runtime folder, where a later start, a process of its
// own started as the program is, finds it and hands its files over. A start
// without the runtime folder finds the lock held: it runs no second program
// and says at once that it cannot reach the first (no place it knows could
// ever hold the socket).
TEST_F(SingleInstanceTest, UnderALongHomeFolderALaterStartFindsTheProgramInTheRuntimeFolder)
{
    LockPlaces places;
    const fs::path cache = beyondASocketsName(dir.path()).parent_path() / ".cache";
    const fs::path runtime = dir.path() / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    ASSERT_GE((cache / "Kestrelon" / "instance.socket").native().size(), sizeof(sockaddr_un::sun_path));
    LockPlaces::set("XDG_CACHE_HOME", cache);
    LockPlaces::set("XDG_RUNTIME_DIR", runtime);

    SingleInstance first;
    ASSERT_EQ(first.start({}), Role::first);
    EXPECT_EQ(first.folder(), cache / "Kestrelon");
    EXPECT_TRUE(first.isListening());
    EXPECT_TRUE(fs::exists(fs::symlink_status(runtime / "Kestrelon" / "instance.socket")));
    EXPECT_FALSE(fs::exists(runtime / "Kestrelon" / "instance.lock")) << "the lock stays in the cache folder";
    QSignalSpy opened(&first, &SingleInstance::filesOpened);

    test::TempDir elsewhere;
    QProcess later;
    later.setWorkingDirectory(qPath(elsewhere.path()));
    later.start(KN_HANDOVER_HELPER, {"standard", "hand", "take 1.wav", "/shoot/A001.mov"});
    ASSERT_TRUE(opened.wait(10000)) << later.readAllStandardError().toStdString();
    ASSERT_TRUE(ended(later));
    EXPECT_EQ(later.exitCode(), 0) << later.readAllStandardError().toStdString();
    EXPECT_EQ(later.readAllStandardOutput(), "handedOver\n");
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(filesOf(opened.at(0)), (Paths{elsewhere.path() / "take 1.wav", "/shoot/A001.mov"}));

    LockPlaces::set("XDG_RUNTIME_DIR", std::nullopt);
    SingleInstance withoutRuntime;
    EXPECT_EQ(withoutRuntime.start({"/shoot/B001.mov"}), Role::unavailable);
    EXPECT_EQ(withoutRuntime.failure(), SingleInstance::Failure::nowhereToListen);
    EXPECT_EQ(withoutRuntime.failureText(), "Kestrelon is already running but a later start cannot reach it, so these "
                                            "files were not opened. Add them from its window.");
    EXPECT_TRUE(first.isListening());
}

// A later place that is not this user's alone (here a link anyone may have
// planted, to a folder where someone listens) is neither listened in nor
// asked. A program whose socket fits nowhere else listens nowhere and still
// runs; a later start does not run beside it, and says at once that it
// cannot reach it.
TEST_F(SingleInstanceTest, AProgramThatCanListenNowhereRunsAloneAndALaterStartSaysSo)
{
    fs::create_directories(dir.path() / "theirs");
    fs::create_directories(dir.path() / "plant");
    fs::create_directory_symlink(dir.path() / "theirs", dir.path() / "plant" / "Kestrelon");
    QLocalServer theirs;
    ASSERT_TRUE(theirs.listen(qPath(dir.path() / "theirs" / "instance.socket"))) << theirs.errorString().toStdString();
    const std::vector<fs::path> places{beyondASocketsName(dir.path()), dir.path() / "plant" / "Kestrelon"};

    SingleInstance first(places);
    ASSERT_EQ(first.start({}), Role::first);
    EXPECT_EQ(first.folder(), places.front());
    EXPECT_FALSE(first.isListening());
    EXPECT_TRUE(theirs.isListening()) << "their socket is left alone";

    SingleInstance later(places);
    EXPECT_EQ(later.start({"/shoot/A001.mov"}), Role::unavailable);
    EXPECT_EQ(later.failure(), SingleInstance::Failure::nowhereToListen);
    EXPECT_EQ(later.failureText(), "Kestrelon is already running but a later start cannot reach it, so these files "
                                   "were not opened. Add them from its window.");
    // A connection made is in the backlog by now, taken or not.
    EXPECT_FALSE(theirs.waitForNewConnection(0)) << "a later start called their socket";
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "theirs"), fs::directory_iterator()), 1);
}

// Where no place a later start looks in could ever hold the running
// program's socket, waiting for it would only hold up the user: the later
// start knows at once and says so (given the whole usual patience, it would
// otherwise wait it out and find no listener). A place the program could
// still make private and listen in (a later folder that is missing) is
// waited for as ever.
TEST_F(SingleInstanceTest, ALaterStartKnowsAtOnceWhenNoPlaceCouldEverHoldTheSocket)
{
    const fs::path beyond = beyondASocketsName(dir.path());
    fs::create_directories(dir.path() / "elsewhere");
    test::writeAll(dir.path() / "plain-file", "x");
    struct Case {
        const char* name;
        std::vector<fs::path> places; // where a later start looks after `beyond`, the lock's place
        std::function<void()> plant;
        bool knowsAtOnce;
    };
    const fs::path link = dir.path() / "link" / "Kestrelon";
    const fs::path theirs = dir.path() / "theirs" / "Kestrelon";
    const Case cases[] = {
        {"no runtime folder", {}, [] {}, true},
        {"a runtime folder too long too", {beyondASocketsName(dir.path() / "run")}, [] {}, true},
        {"a runtime folder that is a link",
         {link},
         [&] {
             fs::create_directories(link.parent_path());
             fs::create_directory_symlink(dir.path() / "elsewhere", link);
         },
         true},
        {"a runtime folder under a file", {dir.path() / "plain-file" / "Kestrelon"}, [] {}, true},
        {"another user's runtime folder",
         {theirs},
         [&] {
             fs::create_directories(theirs.parent_path());
             test::openToEveryone(theirs.parent_path());
             fs::permissions(theirs.parent_path(), fs::perms::all, fs::perm_options::replace);
             test::AsOtherUser other;
             ASSERT_EQ(::mkdir(theirs.c_str(), 0700), 0);
         },
         true},
        {"a runtime folder not made yet", {dir.path() / "later" / "Kestrelon"}, [] {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "another user's runtime folder" && ::geteuid() != 0)
            continue; // only root can make a folder as another user here
        c.plant();
        // The running program was started without a runtime folder; this
        // start has one, as a start from a desktop session may.
        SingleInstance first(beyond);
        ASSERT_EQ(first.start({}), Role::first);
        ASSERT_FALSE(first.isListening());
        std::vector<fs::path> places{beyond};
        places.insert(places.end(), c.places.begin(), c.places.end());

        SingleInstance later(places);
        EXPECT_EQ(later.start({"/shoot/A001.mov"}, c.knowsAtOnce ? std::chrono::seconds(5)
                                                                 : std::chrono::milliseconds(200)),
                  Role::unavailable);
        EXPECT_EQ(later.failure(), c.knowsAtOnce ? SingleInstance::Failure::nowhereToListen
                                                 : SingleInstance::Failure::noListener);
        EXPECT_EQ(later.failureText(), "Kestrelon is already running but a later start cannot reach it, so these "
                                       "files were not opened. Add them from its window.");
    }
    EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));
}

// A later place is asked only when its folder is this user's and private: a
// socket in a folder of the user's that others may write in may be anyone's,
// and a later start that handed its files to it could say they were taken
// when no program took them. Here the running program listens nowhere (its
// lock's place is too long for a socket's name) and someone listens in the
// later folder, answering as the program would.
TEST_F(SingleInstanceTest, ALaterFolderOpenToOthersIsNeverAsked)
{
    const fs::path beyond = beyondASocketsName(dir.path());
    fs::create_directories(beyond);
    fs::permissions(beyond, fs::perms::owner_all, fs::perm_options::replace);
    const int held = ::open((beyond / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    for (const mode_t open : {0770, 0707, 0755}) {
        SCOPED_TRACE("mode 0" + std::to_string((open >> 6) & 7) + std::to_string((open >> 3) & 7) +
                     std::to_string(open & 7));
        const fs::path later = dir.path() / ("open-" + std::to_string(open)) / "Kestrelon";
        fs::create_directories(later);
        ASSERT_EQ(::chmod(later.c_str(), open), 0);
        QLocalServer planted;
        ASSERT_TRUE(planted.listen(qPath(later / "instance.socket"))) << planted.errorString().toStdString();
        int called = 0;
        QObject::connect(&planted, &QLocalServer::newConnection, &planted, [&] {
            while (QLocalSocket* socket = planted.nextPendingConnection()) {
                ++called;
                QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
                    if (socket->readAll().contains(QByteArray(4, '\0')))
                        socket->write("K");
                });
            }
        });

        EXPECT_EQ(startInAnotherThread(std::vector<fs::path>{beyond, later}, {"/shoot/A001.mov"},
                                       std::chrono::milliseconds(200)),
                  Role::unavailable);
        EXPECT_EQ(called, 0) << "the later start called a socket others may have put there";
        EXPECT_FALSE(planted.waitForNewConnection(0)) << "a connection is waiting for it";
        EXPECT_EQ(modeOf(later), open) << "a later start only looks";
    }
    ::close(held);
}

// One place that cannot be used (a link another user planted, a file in
// its way) does not keep the program from starting in the next one; only
// when none can be used is it refused, saying what is wrong with each.
TEST_F(SingleInstanceTest, StartsInTheNextPlaceWhenOneCannotBeUsed)
{
    fs::create_directories(dir.path() / "theirs");
    fs::create_directories(dir.path() / "plant");
    fs::create_directory_symlink(dir.path() / "theirs", dir.path() / "plant" / "Kestrelon");
    test::writeAll(dir.path() / "plain-file", "x");
    const fs::path link = dir.path() / "plant" / "Kestrelon";
    const fs::path underFile = dir.path() / "plain-file" / "Kestrelon";
    const fs::path usable = dir.path() / "usable" / "Kestrelon";
    const fs::path also = dir.path() / "also" / "Kestrelon";
    for (const auto& places : {std::vector<fs::path>{link, usable}, std::vector<fs::path>{underFile, usable},
                               std::vector<fs::path>{usable, also}}) {
        SCOPED_TRACE(places.front().string());
        SingleInstance instance(places);
        EXPECT_EQ(instance.start({}), Role::first);
        EXPECT_EQ(instance.folder(), usable);
        EXPECT_TRUE(instance.isListening());
    }
    EXPECT_FALSE(fs::exists(also)) << "a later place is not even made while an earlier one will do";

    SingleInstance refused(std::vector<fs::path>{link, underFile});
    EXPECT_EQ(refused.start({"/a.wav"}, std::chrono::milliseconds(100)), Role::unavailable);
    EXPECT_EQ(refused.failure(), SingleInstance::Failure::noPrivateFolder);
    EXPECT_EQ(refused.failureText(), "Kestrelon cannot start: only one copy of it may run for a user, and no folder "
                                     "that makes sure of that can be used: "
                  + qPath(link) + " is a link; " + qPath(underFile) + " cannot be made (Not a directory).");
    EXPECT_TRUE(fs::is_empty(dir.path() / "theirs"));

    // The standard places: a runtime folder that cannot be used is passed over
    // for the cache folder, and one that can is used when the cache folder cannot.
    LockPlaces env;
    LockPlaces::set("XDG_RUNTIME_DIR", dir.path() / "plant");
    LockPlaces::set("XDG_CACHE_HOME", dir.path() / "cache");
    {
        SingleInstance instance;
        EXPECT_EQ(instance.start({}), Role::first);
        EXPECT_EQ(instance.folder(), dir.path() / "cache" / "Kestrelon");
    }
    fs::create_directories(dir.path() / "run");
    LockPlaces::set("XDG_RUNTIME_DIR", dir.path() / "run");
    LockPlaces::set("XDG_CACHE_HOME", dir.path() / "plant");
    SingleInstance instance;
    EXPECT_EQ(instance.start({}), Role::first);
    EXPECT_EQ(instance.folder(), dir.path() / "run" / "Kestrelon");
}

// A place where no lock can be held at all (a folder the user may not write
// in, a lock file another user's start left, one that is not a file, a file
// system that takes no locks, as some network file systems answer) is one
// where no program could ever run: the program starts in the next place at
// once, a later start finds it there, and a start with no other place is
// refused at once, saying what is wrong. File permissions are those of a
// user they apply to: the tests' own, or another one when the tests run as
// root, for whom the lock file is then root's own.
TEST_F(SingleInstanceTest, APlaceWhereNoLockCanBeHeldIsPassedOverForTheNext)
{
    const fs::path base = dir.path() / "places";
    fs::create_directories(base);
    fs::permissions(base, fs::perms::all, fs::perm_options::replace);
    test::openToEveryone(base);
    const auto makeFolder = [](const fs::path& folder) {
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    };
    struct Case {
        const char* name;
        // As the user who starts, then as the tests' own user.
        std::function<void(const fs::path&)> byUser;
        std::function<void(const fs::path&)> byTests;
        QString problem;
        int lockError = 0; // what every lock there fails with
    };
    const Case cases[] = {
        {"folder-at-0500",
         [&](const fs::path& folder) {
             makeFolder(folder);
             fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
         },
         [](const fs::path&) {}, "cannot hold the lock (Permission denied)"},
        {"someone-elses-lock", makeFolder,
         [](const fs::path& folder) {
             test::writeAll(folder / "instance.lock", "");
             // Root's, left by a start under sudo; the tests' own user can
             // only make a file of its own it may not open.
             ASSERT_EQ(::chmod((folder / "instance.lock").c_str(), ::geteuid() == 0 ? 0600 : 0), 0);
         },
         "cannot hold the lock (Permission denied)"},
        {"lock-is-a-folder", [&](const fs::path& folder) { makeFolder(folder / "instance.lock"); },
         [](const fs::path&) {}, "cannot hold the lock (Is a directory)"},
        {"takes-no-locks", makeFolder, [](const fs::path&) {}, "cannot hold the lock (No locks available)", ENOLCK},
        {"refuses-locks", makeFolder, [](const fs::path&) {}, "cannot hold the lock (Invalid argument)", EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path unusable = base / c.name / "Kestrelon";
        const fs::path next = base / (std::string(c.name) + "-next") / "Kestrelon";
        {
            test::AsOtherUser user;
            c.byUser(unusable);
        }
        c.byTests(unusable);
        LockHook noLocks([&](const fs::path& file) { return file.parent_path() == unusable ? c.lockError : 0; });
        test::AsOtherUser user;
        SingleInstance first(std::vector<fs::path>{unusable, next});
        ASSERT_EQ(first.start({}), Role::first);
        EXPECT_EQ(first.folder(), next);
        EXPECT_TRUE(first.isListening());
        QSignalSpy opened(&first, &SingleInstance::filesOpened);
        EXPECT_EQ(startInAnotherThread(std::vector<fs::path>{unusable, next}, {"/shoot/A001.mov"}), Role::handedOver);
        ASSERT_TRUE(openedTimes(opened, 1));
        EXPECT_EQ(filesOf(opened.at(0)), Paths{"/shoot/A001.mov"});

        SingleInstance alone(unusable);
        EXPECT_EQ(alone.start({"/a.wav"}), Role::unavailable);
        EXPECT_EQ(alone.failure(), SingleInstance::Failure::noPrivateFolder);
        EXPECT_EQ(alone.failureText(), "Kestrelon cannot start: only one copy of it may run for a user, and the folder "
                                       "that makes sure of that, "
                      + qPath(unusable) + ", " + c.problem + ".");
        EXPECT_FALSE(fs::exists(unusable / "instance.socket"));
    }
}

// A lock that another program holds is that program's, however it answers:
// the start stays with it and says so, and never runs in a later place.
TEST_F(SingleInstanceTest, ALockAnotherProgramHoldsIsNeverPassedOver)
{
    const fs::path next = dir.path() / "next" / "Kestrelon";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    const int held = ::open((folder / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    SingleInstance later(std::vector<fs::path>{folder, next});
    // In this same process the lock is another open file's, so it is held.
    EXPECT_EQ(later.start({}, std::chrono::milliseconds(200)), Role::unavailable);
    EXPECT_EQ(later.failure(), SingleInstance::Failure::noListener);
    EXPECT_EQ(later.failureText(),
              "Kestrelon is already running but a later start cannot reach it to show its window.");
    EXPECT_FALSE(fs::exists(next));
    ::close(held);
}

// A lock file on a read-only file system cannot be made or written: the
// next place is taken. Only a program of its own can have such a file
// system, mounted in a mount namespace of its own (as root, or as a user in
// a user namespace of its own, where root's rights do not reach past a
// read-only mount either).
TEST_F(SingleInstanceTest, AReadOnlyFileSystemIsPassedOverForTheNextPlace)
{
    const fs::path readOnly = dir.path() / "ro" / "Kestrelon";
    const fs::path next = dir.path() / "next" / "Kestrelon";
    fs::create_directories(readOnly);
    fs::permissions(readOnly, fs::perms::owner_all, fs::perm_options::replace);
    const auto startOn = [&](const QStringList& places) {
        auto helper = std::make_unique<QProcess>();
        QStringList arguments{"--mount", "--propagation", "private"};
        if (::geteuid() != 0)
            arguments << "--map-root-user";
        arguments << "sh" << "-c" << R"(mount -t tmpfs -o ro,mode=0700 kestrelon-test "$1" && shift && exec "$@")"
                  << "sh" << qPath(readOnly) << KN_HANDOVER_HELPER << "places" << places;
        helper->start("unshare", arguments);
        return helper;
    };
    const auto probe = startOn({qPath(readOnly)});
    ASSERT_TRUE(probe->waitForStarted(10000)) << "no unshare";
    ASSERT_TRUE(ended(*probe));
    const QByteArray errors = probe->readAllStandardError();
    if (errors.contains("unshare:") || errors.contains("mount:"))
        GTEST_SKIP() << "no mount namespace can be made here: " << errors.toStdString();
    EXPECT_EQ(probe->readAllStandardOutput(), "unavailable\n" + QFile::encodeName(qPath(readOnly)) + "\n");
    // After the log's warning, the user is told.
    const QByteArray told = "Kestrelon cannot start: only one copy of it may run for a user, and the folder that makes "
                            "sure of that, "
        + QFile::encodeName(qPath(readOnly)) + ", cannot hold the lock (Read-only file system).\n";
    EXPECT_TRUE(errors.endsWith(told)) << errors.toStdString();

    const auto started = startOn({qPath(readOnly), qPath(next)});
    ASSERT_TRUE(started->waitForStarted(10000));
    ASSERT_TRUE(ended(*started));
    EXPECT_EQ(started->exitCode(), 0) << started->readAllStandardError().toStdString();
    EXPECT_EQ(started->readAllStandardOutput(), "first\n" + QFile::encodeName(qPath(next)) + "\n");
    EXPECT_TRUE(fs::exists(next / "instance.lock"));
    EXPECT_TRUE(fs::is_empty(readOnly)) << "the file system under the mount is left alone";
}

// A private folder that group or others may enter is made this user's alone
// before anything of ours goes into it.
TEST_F(SingleInstanceTest, MakesAFolderOpenToOthersPrivate)
{
    for (const mode_t open : {0777, 0750, 0705, 0701, 0770}) {
        SCOPED_TRACE(open);
        fs::remove_all(folder);
        fs::create_directories(folder);
        ASSERT_EQ(::chmod(folder.c_str(), open), 0);
        ASSERT_EQ(modeOf(folder), open);
        SingleInstance instance(folder);
        EXPECT_EQ(instance.start({}), Role::first);
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_TRUE(instance.isListening());
        EXPECT_TRUE(fs::exists(folder / "instance.lock"));
    }
}

// Without a runtime folder the private folder is made, with any folders
// missing above it, for this user alone.
TEST(SingleInstanceFolder, TheCacheFolderIsMadeForThisUserAlone)
{
    test::TempDir dir;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray cache = qgetenv("XDG_CACHE_HOME");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((dir.path() / "new" / "cache").string()));
    {
        SingleInstance first;
        EXPECT_EQ(first.folder(), dir.path() / "new" / "cache" / "Kestrelon");
        EXPECT_EQ(first.start({}), Role::first);
        EXPECT_TRUE(first.isListening());
    }
    qputenv("XDG_CACHE_HOME", cache);
    qputenv("XDG_RUNTIME_DIR", runtime);
    EXPECT_EQ(modeOf(dir.path() / "new" / "cache" / "Kestrelon"), 0700u);
    EXPECT_EQ(modeOf(dir.path() / "new" / "cache"), 0700u);
    EXPECT_EQ(modeOf(dir.path() / "new"), 0700u);
}

TEST(SingleInstancePaths, AreAbsoluteAndNormal)
{
    const fs::path here = fs::current_path();
    EXPECT_EQ(SingleInstance::openedPaths({"/a/./b/../c.wav", "d.wav", "", "/x/", "./e/f.mov"}),
              (Paths{"/a/c.wav", here / "d.wav", "/x", here / "e/f.mov"}));
}

// Launchers may hand over URLs of local files instead of paths. Names are
// bytes: one that is not UTF-8 (a Latin-1 name from an old card), as it is
// or percent-encoded in a URL, names its own file.
TEST(SingleInstancePaths, FileUrlsOfThisComputerNameTheirFiles)
{
    const fs::path here = fs::current_path();
    struct Case {
        QByteArray argument;
        std::optional<fs::path> path; // none: left out
    };
    const Case cases[] = {
        {"file:///shoot/Day%201/A001.mov", "/shoot/Day 1/A001.mov"},
        {"file:///shoot/%C3%BCn%C3%AF/", "/shoot/ünï"},
        {"file:///shoot/Gr%F6%DFe.WAV", "/shoot/Gr\xF6\xDF" "e.WAV"},
        {"file://localhost/shoot/./B/../T001.WAV", "/shoot/T001.WAV"},
        {"FILE:///shoot/CamA", "/shoot/CamA"},
        {"file:/shoot/CamA", "/shoot/CamA"},
        {"file://LOCALHOST/shoot/CamA", "/shoot/CamA"},
        {"file://studio-nas/shoot/CamA", std::nullopt}, // another computer's
        {"file://localhost", std::nullopt},
        {"file:CamA", std::nullopt},
        // Other schemes name files elsewhere, not files of the current folder.
        {"smb://studio-nas/shoot/CamA", std::nullopt},
        {"sftp://editor@studio-nas/shoot/T001.WAV", std::nullopt},
        {"https://example.com/A001.mov", std::nullopt},
        {"trash:/A001.mov", std::nullopt},
        {"file:///shoot/bad%2", std::nullopt},
        {"file:///shoot/zero%00byte", std::nullopt},
        // Not URLs: the file's own name.
        {"files/file:///x", here / "files/file:/x"},
        {"/shoot/100%25.wav", "/shoot/100%25.wav"},
        {"Scene:12.wav", here / "Scene:12.wav"},
        {"./smb:/x.wav", here / "smb:/x.wav"},
        {"1x:/y.wav", here / "1x:/y.wav"},
        {"/shoot/Gr\xF6\xDF" "e.WAV", "/shoot/Gr\xF6\xDF" "e.WAV"},
        {"Sound/Gr\xF6\xDF" "e.WAV", here / "Sound/Gr\xF6\xDF" "e.WAV"},
    };
    QByteArrayList arguments;
    Paths expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument.toStdString());
        const std::optional<fs::path> path = SingleInstance::openedPath(c.argument);
        ASSERT_EQ(path.has_value(), c.path.has_value());
        if (path) {
            EXPECT_EQ(path->native(), c.path->native());
        }
        arguments << c.argument;
        if (c.path)
            expected.push_back(*c.path);
    }
    QByteArrayList notLocal;
    EXPECT_EQ(SingleInstance::openedPaths(arguments, &notLocal), expected);
    QByteArrayList expectedLeftOut;
    for (const Case& c : cases)
        if (!c.path)
            expectedLeftOut << c.argument;
    EXPECT_EQ(notLocal, expectedLeftOut);
    EXPECT_EQ(SingleInstance::notLocalText("smb://studio-nas/shoot/CamA"),
              "smb://studio-nas/shoot/CamA is not a file on this computer, so Kestrelon cannot open it.");
}

} // namespace
} // namespace kn
