#include <algorithm>
#include <atomic>
#include <barrier>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>
#include <QTest>
#include <QtEndian>

#include "app/SingleInstance.h"
#include "support/TempDir.h"

namespace kn {
namespace {

namespace fs = std::filesystem;
using Role = SingleInstance::Role;

QString qPath(const fs::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

// Starts a second program's worth of SingleInstance in another thread, keeping
// this thread's event loop running so the first can answer.
Role startInAnotherThread(const fs::path& folder, const QStringList& files,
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

QByteArray frame(const QByteArray& bytes)
{
    char length[4];
    qToBigEndian(static_cast<quint32>(bytes.size()), length);
    return QByteArray(length, 4) + bytes;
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

    const QStringList files = {
        "/shoot/day 1/A001.mov", "/shoot/line\nbreak.wav", "/shoot/ünïcødé ✓.mxf", "/shoot/./B/../C002.MOV",
        "relative/take.wav", "/shoot/trailing/",
    };
    const QString here = QDir::currentPath();
    ASSERT_EQ(startInAnotherThread(folder, files), Role::handedOver);
    ASSERT_EQ(opened.count(), 1);
    const QStringList expected = {
        "/shoot/day 1/A001.mov", "/shoot/line\nbreak.wav", "/shoot/ünïcødé ✓.mxf", "/shoot/C002.MOV",
        here + "/relative/take.wav", "/shoot/trailing",
    };
    EXPECT_EQ(opened.at(0).at(0).toStringList(), expected);

    // A start without files only asks for the window.
    ASSERT_EQ(startInAnotherThread(folder, {}), Role::handedOver);
    ASSERT_EQ(opened.count(), 2);
    EXPECT_EQ(opened.at(1).at(0).toStringList(), QStringList());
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
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_EQ(second.readAllStandardOutput(), "handedOver\n");
    const QStringList expected = {
        qPath(elsewhere.path() / "take 1.wav"), "/shoot/A\n001.mov", qPath(elsewhere.path().parent_path() / "up.wav"),
    };
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toStringList(), expected);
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
    ASSERT_TRUE(crashing.waitForFinished(10000));
    ASSERT_TRUE(fs::exists(fs::symlink_status(folder / "instance.socket"))); // left behind

    SingleInstance next(folder);
    ASSERT_EQ(next.start({}), Role::first);
    EXPECT_TRUE(next.isListening());
    QSignalSpy opened(&next, &SingleInstance::filesOpened);
    EXPECT_EQ(startInAnotherThread(folder, {"/shoot/B001.mov"}), Role::handedOver);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toStringList(), QStringList{"/shoot/B001.mov"});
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
    EXPECT_EQ(opened.count(), 1);
}

TEST_F(SingleInstanceTest, StartsAtTheSameMomentMakeExactlyOneFirst)
{
    constexpr int kStarts = 6;
    std::barrier together(kStarts);
    std::vector<Role> roles(kStarts, Role::unavailable);
    // Qt threads: the first listens, and its server needs one.
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < kStarts; ++i) {
        threads.emplace_back(QThread::create([&, i] {
            SingleInstance instance(folder);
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

    QLocalSocket client;
    client.connectToServer(name);
    ASSERT_TRUE(client.waitForConnected(2000));
    client.write(frame("/a.wav") + frame("relative.wav") + frame("/b.wav") + QByteArray(4, '\0'));
    client.flush();
    ASSERT_TRUE(opened.wait(2000));
    EXPECT_EQ(opened.at(0).at(0).toStringList(), (QStringList{"/a.wav", "/b.wav"}));
    QTRY_COMPARE_WITH_TIMEOUT(client.bytesAvailable(), 1, 2000);
    EXPECT_EQ(client.read(1), "K");
}

TEST(SingleInstanceFolder, IsInTheRuntimeFolderElseAPrivateOneOfTheUser)
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(SingleInstance::standardFolder(), fs::path(runtime.toStdString()) / "Kestrelon");
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(SingleInstance::standardFolder(),
              fs::temp_directory_path() / ("kestrelon-" + std::to_string(::geteuid())));
    qputenv("XDG_RUNTIME_DIR", "relative/run");
    EXPECT_EQ(SingleInstance::standardFolder().filename(), "kestrelon-" + std::to_string(::geteuid()));
    qputenv("XDG_RUNTIME_DIR", runtime);
}

TEST(SingleInstancePaths, AreAbsoluteAndNormal)
{
    const QString here = QDir::currentPath();
    EXPECT_EQ(SingleInstance::openedPaths({"/a/./b/../c.wav", "d.wav", "", "/x/", "./e/f.mov"}),
              (QStringList{"/a/c.wav", here + "/d.wav", "/x", here + "/e/f.mov"}));
}

// Launchers may hand over URLs of local files instead of paths.
TEST(SingleInstancePaths, FileUrlsOfThisComputerNameTheirFiles)
{
    const QString here = QDir::currentPath();
    struct Case {
        QString argument;
        std::optional<QString> path; // none: left out
    };
    const Case cases[] = {
        {"file:///shoot/Day%201/A001.mov", "/shoot/Day 1/A001.mov"},
        {"file:///shoot/%C3%BCn%C3%AF/", "/shoot/ünï"},
        {"file://localhost/shoot/./B/../T001.WAV", "/shoot/T001.WAV"},
        {"FILE:///shoot/CamA", "/shoot/CamA"},
        {"file:/shoot/CamA", "/shoot/CamA"},
        {"file://studio-nas/shoot/CamA", std::nullopt}, // another computer's
        {"file:CamA", std::nullopt},
        {"file:///shoot/bad%2", std::nullopt},
        {"file:///shoot/zero%00byte", std::nullopt},
        // Not URLs: the file's own name.
        {"files/file:///x", here + "/files/file:/x"},
        {"/shoot/100%25.wav", "/shoot/100%25.wav"},
    };
    QStringList arguments;
    QStringList expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument.toStdString());
        const std::optional<fs::path> path = SingleInstance::openedPath(c.argument);
        ASSERT_EQ(path.has_value(), c.path.has_value());
        if (path) {
            EXPECT_EQ(qPath(*path), *c.path);
        }
        arguments << c.argument;
        if (c.path)
            expected << *c.path;
    }
    EXPECT_EQ(SingleInstance::openedPaths(arguments), expected);
}

} // namespace
} // namespace kn
