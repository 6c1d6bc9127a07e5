#include <filesystem>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <QLocalSocket>

#include "app/LocalListener.h"
#include "support/TempDir.h"
#include "support/qt/EventLoop.h"

namespace kn {
namespace {

namespace fs = std::filesystem;

// However many later starts connect at once, the program takes only a few of
// them at a time, so they cannot use up the descriptors the rest of it needs;
// the others wait in the system's queue, and each place that comes free goes
// to the next of them.
TEST(LocalListener, TakesAFewConnectionsAtOnceAndTheNextWhenOneEnds)
{
    test::TempDir dir;
    const fs::path file = dir.path() / "instance.socket";
    std::vector<int> clients;
    {
        LocalListener listener;
        ASSERT_TRUE(listener.listen(file)) << listener.errorString().toStdString();
        std::vector<QLocalSocket*> taken;
        QObject::connect(&listener, &LocalListener::connectionTaken, &listener,
                         [&](QLocalSocket* socket) { taken.push_back(socket); });
        constexpr int kMax = LocalListener::kMaxTakenAtOnce;
        for (int i = 0; i < kMax + 8; ++i) {
            const int client = LocalListener::connectTo(file);
            ASSERT_GE(client, 0) << "refused while the queue has room";
            clients.push_back(client);
        }
        ASSERT_TRUE(test::waitUntil([&] { return taken.size() >= kMax; }));
        // Whatever is due now runs; a listener without a bound would take
        // the next waiting connection here.
        test::processEvents();
        EXPECT_EQ(taken.size(), std::size_t{kMax});
        EXPECT_EQ(listener.takenCount(), kMax);

        delete taken.front();
        ASSERT_TRUE(test::waitUntil([&] { return taken.size() >= kMax + 1; }));
        test::processEvents();
        EXPECT_EQ(taken.size(), std::size_t{kMax + 1});
        EXPECT_EQ(listener.takenCount(), kMax);
        // In the order they came.
        taken.back()->write("x", 1);
        ASSERT_TRUE(taken.back()->waitForBytesWritten(10'000));
        char byte = 0;
        EXPECT_EQ(::read(clients[kMax], &byte, 1), 1);
        EXPECT_EQ(byte, 'x');
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << "the socket file goes with the listener";
    for (const int client : clients)
        ::close(client);
}

// A socket's name holds at most 107 bytes of path: a longer one (a cache
// folder under a long home folder) can never be listened at or reached.
TEST(LocalListener, CannotListenWhereThePathIsTooLongForASocketsName)
{
    test::TempDir dir;
    const fs::path fits = dir.path() / "instance.socket";
    const fs::path tooLong = dir.path() / std::string(120, 'u') / "instance.socket";
    fs::create_directories(tooLong.parent_path());
    EXPECT_TRUE(LocalListener::fitsSocketName(fits));
    EXPECT_FALSE(LocalListener::fitsSocketName(tooLong));
    LocalListener listener;
    EXPECT_FALSE(listener.listen(tooLong));
    EXPECT_EQ(listener.errorString(), "File name too long");
    EXPECT_FALSE(listener.isListening());
    EXPECT_EQ(LocalListener::connectTo(tooLong), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_TRUE(fs::is_empty(tooLong.parent_path()));
}

} // namespace
} // namespace kn
