/*
 * Drives the update check against a local test server and judges it by what the user is told, what
 * is logged and how many connections the server saw. A typical test sets up a feed, points
 * QV_UPDATE_FEED at it, builds a Checker, starts a check and lets the event loop run until
 * checkFinished arrives. Automatic checks, begun with start(), speak up for a newer version, while
 * checks begun with checkForUpdates() also report "up to date", failures and a feed that is not
 * set. The environment and the message handler belong to the whole process, so scoped helpers
 * change them and put them back. The last tests call the feed parser and the version comparison
 * directly, with no server.
 */
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include "FeedServer.h"
#include "app/Updates.h"
#include "support/qt/EventLoop.h"

namespace kn {
namespace {

using test::FeedServer;
using Kind = Updates::Notice::Kind;

// Wraps ready-made item elements in one RSS channel. The text goes in unescaped, so a test can
// pass broken or unusual items as easily as those from item().
QByteArray appcast(const QByteArray& items)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">\n"
           "<channel><title>Kestrelon</title>\n"
        + items + "</channel></rss>\n";
}

// An empty link leaves the whole link element out instead of writing an empty one, so such a
// release is expected to come back with an empty QUrl.
QByteArray item(const QByteArray& version, const QByteArray& link = {})
{
    return "<item><title>Kestrelon " + version + "</title>"
        + (link.isEmpty() ? QByteArray() : "<link>" + link + "</link>") + "<sparkle:version>" + version
        + "</sparkle:version></item>\n";
}

// Sets or clears an environment variable for one test and puts it back.
class ScopedVariable {
public:
    // Keeps the name as a bare pointer, so the text must outlive the object; the callers pass
    // string literals. A value of nullopt clears the variable, which differs from setting it to an
    // empty text.
    ScopedVariable(const char* name, std::optional<QByteArray> value)
        : name_(name)
    {
        // qgetenv returns an empty array for an unset variable as well as for an empty one. The
        // check keeps the two apart: previous_ stays nullopt for an unset variable, and the
        // destructor then unsets it again.
        if (qEnvironmentVariableIsSet(name))
            previous_ = qgetenv(name);
        set(value);
    }
    ~ScopedVariable() { set(previous_); }
    // Also called in the middle of a test to switch feeds. previous_ is left alone, so the
    // destructor still goes back to the value from before the test.
    void set(const std::optional<QByteArray>& value)
    {
        if (value)
            qputenv(name_, *value);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    std::optional<QByteArray> previous_;
};

// Collects what the updates layer writes to the log while it lives.
class LogCatcher {
public:
    LogCatcher()
    {
        // The list is static and outlives each catcher, so lines from an earlier one must go
        // before new ones are counted.
        lines().clear();
        previous_ = qInstallMessageHandler(&LogCatcher::handle);
    }
    ~LogCatcher() { qInstallMessageHandler(previous_); }
    // Qt takes a plain function as message handler, with no room for an object. The handler
    // therefore reaches its list through this static function.
    static QStringList& lines()
    {
        static QStringList list;
        return list;
    }

private:
    // Keeps the lines of the "kn.updates" category and drops the rest. Nothing is passed on to the
    // previous handler, so other messages stay unseen while a catcher lives.
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& text)
    {
        if (QByteArray(context.category) == "kn.updates")
            lines() << text;
    }
    QtMessageHandler previous_ = nullptr;
};

// An updates object of a given program version that records what it tells.
struct Checker {
    // The spy is declared after the updates object, so it connects to a finished object and goes
    // before it. The teller captures this, which ties the callback to the Checker's own address.
    explicit Checker(const QString& version = QStringLiteral("1.0"))
        : updates(version)
        , finished(&updates, &Updates::checkFinished)
    {
        updates.setTellUser([this](const Updates::Notice& notice) { told.push_back(notice); });
    }
    Updates updates;
    QSignalSpy finished;
    std::vector<Updates::Notice> told;
};

// The newest release stands between two older ones, so taking the first or the last item would
// fail. It is also the one item with a link, which shows that text and page come from the same
// release.
TEST(Updates, AnnouncesANewerVersionWithItsPage)
{
    FeedServer feed;
    feed.setAnswer(appcast(item("0.9") + item("1.2", "https://example.org/1.2") + item("1.1")));
    ScopedVariable address("QV_UPDATE_FEED", feed.address().toUtf8());
    Checker checker;
    checker.updates.start();
    // QSignalSpy::wait counts emissions that come after it is called. The check must therefore end
    // from the event loop and not inside start(), or this would wait out its five seconds and
    // fail.
    ASSERT_TRUE(checker.finished.wait(5000));
    EXPECT_EQ(feed.connections(), 1);
    EXPECT_EQ(feed.lastRequestLine(), "GET /appcast.xml HTTP/1.1");
    ASSERT_EQ(checker.told.size(), 1u);
    EXPECT_EQ(checker.told[0].kind, Kind::newVersion);
    EXPECT_EQ(checker.told[0].text, "Kestrelon 1.2 is available (you have 1.0).");
    EXPECT_EQ(checker.told[0].link, QUrl("https://example.org/1.2"));
}

// Version 1.0.0 equals the running 1.0 because a missing part counts as zero. The automatic check
// finds nothing to announce and stays silent; the same answer to a user's question is spoken.
TEST(Updates, StaysQuietOnTheSameVersionUnlessTheUserAsked)
{
    FeedServer feed;
    feed.setAnswer(appcast(item("0.9") + item("1.0.0")));
    ScopedVariable address("QV_UPDATE_FEED", feed.address().toUtf8());
    Checker checker;
    checker.updates.start();
    ASSERT_TRUE(checker.finished.wait(5000));
    EXPECT_EQ(feed.connections(), 1);
    EXPECT_TRUE(checker.told.empty());

    checker.updates.checkForUpdates();
    ASSERT_TRUE(checker.finished.wait(5000));
    EXPECT_EQ(feed.connections(), 2);
    ASSERT_EQ(checker.told.size(), 1u);
    EXPECT_EQ(checker.told[0].kind, Kind::upToDate);
    EXPECT_EQ(checker.told[0].text, "Kestrelon 1.0 is the newest version.");
}

// Having announced 2.0 once must not silence the second check: two questions give two notices.
TEST(Updates, TheUserIsToldOfANewVersionAtEveryCheckTheyAskFor)
{
    FeedServer feed;
    feed.setAnswer(appcast(item("2.0")));
    ScopedVariable address("QV_UPDATE_FEED", feed.address().toUtf8());
    Checker checker;
    for (int i = 0; i < 2; ++i) {
        checker.updates.checkForUpdates();
        ASSERT_TRUE(checker.finished.wait(5000));
    }
    ASSERT_EQ(checker.told.size(), 2u);
    EXPECT_EQ(checker.told[1].kind, Kind::newVersion);
}

TEST(Updates, IgnoresABrokenFeedWithALogLine)
{
    struct Case {
        const char* what;
        QByteArray body;
        int status;
    };
    // The cut at 120 bytes falls inside the rss start tag, so not even the root element is
    // complete. The reply with status 500 carries a well-formed feed with a newer version, so the
    // status has to win over the body. The oversized feed ends in 5 MiB of spaces, which XML
    // allows after the root element, so its size is the one reason to refuse it.
    const std::vector<Case> cases = {
        {"not XML", "Kestrelon 9.0 is out!", 200},
        {"cut short", appcast(item("9.0")).left(120), 200},
        {"not RSS", "<feed><entry><version>9.0</version></entry></feed>", 200},
        {"no items", appcast(""), 200},
        {"items without a version", appcast("<item><title>Kestrelon 9</title></item>"), 200},
        {"a server error", appcast(item("9.0")), 500},
        {"a missing feed", "", 404},
        {"far too large", appcast(item("9.0") + QByteArray(5 * 1024 * 1024, ' ')), 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FeedServer feed;
        feed.setAnswer(c.body, c.status);
        ScopedVariable address("QV_UPDATE_FEED", feed.address().toUtf8());
        LogCatcher log;
        Checker checker;
        checker.updates.start();
        ASSERT_TRUE(checker.finished.wait(5000));
        EXPECT_TRUE(checker.told.empty());
        // Counted before the user's check below, so this one line belongs to the automatic check.
        ASSERT_EQ(LogCatcher::lines().size(), 1);
        EXPECT_TRUE(LogCatcher::lines()[0].startsWith("Update feed " + feed.address() + " could not be read: "))
            << LogCatcher::lines()[0].toStdString();

        // Asked for by the user, the failure is told as well.
        checker.updates.checkForUpdates();
        ASSERT_TRUE(checker.finished.wait(5000));
        ASSERT_EQ(checker.told.size(), 1u);
        EXPECT_EQ(checker.told[0].kind, Kind::checkFailed);
        EXPECT_TRUE(checker.told[0].text.startsWith("Could not check for updates: "));
    }
}

// A feed that sends a byte now and then is never silent long enough for a
// transfer timeout: the check as a whole has its limit, and the user who asks
// meanwhile hears how it ended.
TEST(Updates, AFeedThatTricklesInEndsTheCheckAtItsLimit)
{
    FeedServer feed;
    feed.setTrickle(appcast(item("9.0")), 20);
    ScopedVariable address("QV_UPDATE_FEED", feed.address().toUtf8());
    Checker checker;
    // 800 ms keeps the test short and appears as "0.8 s" in the notice expected below.
    checker.updates.setCheckLimit(std::chrono::milliseconds(800));
    checker.updates.start();
    // Asked for while the automatic check runs and its feed arrives.
    ASSERT_TRUE(test::waitUntil([&] { return feed.bodyBytesSent() > 0 || checker.finished.count() > 0; },
                                std::chrono::seconds(20)));
    // The wait above also stops when the check has ended. A check that gave up too early fails
    // here at once instead of after 20 seconds.
    ASSERT_TRUE(checker.updates.isChecking());
    checker.updates.checkForUpdates();
    ASSERT_TRUE(test::waitUntil([&] { return checker.finished.count() > 0; }, std::chrono::seconds(20)))
        << "the check did not end";
    // The user's question joined the running check: the server saw one connection, and the single
    // notice is the answer to that question, as the automatic check would have failed without
    // telling.
    EXPECT_EQ(feed.connections(), 1);
    EXPECT_GT(feed.bodyBytesSent(), 2); // it was arriving, byte by byte
    ASSERT_EQ(checker.told.size(), 1u);
    EXPECT_EQ(checker.told[0].kind, Kind::checkFailed);
    EXPECT_EQ(checker.told[0].text, "Could not check for updates: the feed did not arrive within 0.8 s");
    EXPECT_EQ(checker.updates.checkLimit(), std::chrono::milliseconds(800));
    // A new object still has the default of 30 seconds, so setting the limit on one object does
    // not reach another.
    EXPECT_EQ(Checker().updates.checkLimit(), std::chrono::seconds(30));
}

// A chunked reply says no length up front: it is counted as it arrives and
// stopped at the first byte past 4 MiB. The network side reads no further
// ahead meanwhile, also while the main thread is busy: the server sends from
// a thread of its own while this one sleeps.
TEST(Updates, AnEndlessChunkedFeedIsStoppedWhileItArrives)
{
    QThread serverThread;
    serverThread.start();
    // Made without a parent because Qt does not move an object that has one to another thread. It
    // is set up here before the move, while this thread still owns it.
    auto* feed = new FeedServer;
    feed->setEndlessChunks(qint64(256) << 20);
    feed->moveToThread(&serverThread);
    // The server has to be deleted in its own thread, and that needs the thread's event loop, so
    // the deletion comes before quit(). The blocking call holds this thread until the server is
    // gone. The guard is declared before the checker, so it runs after the checker is destroyed,
    // also when an ASSERT leaves the test early.
    const auto stopServer = qScopeGuard([&] {
        QMetaObject::invokeMethod(feed, [feed] { delete feed; }, Qt::BlockingQueuedConnection);
        serverThread.quit();
        serverThread.wait();
    });
    ScopedVariable address("QV_UPDATE_FEED", feed->address().toUtf8());
    Checker checker;
    checker.updates.checkForUpdates();
    // A plain sleep runs no events here, so this thread takes nothing from the reply for half a
    // second while the server is free to send.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(checker.finished.wait(20000)) << "the check did not end";
    ASSERT_EQ(checker.told.size(), 1u);
    EXPECT_EQ(checker.told[0].text, "Could not check for updates: the feed is larger than 4 MiB");
    // What left the server: the cap and what the sockets hold on the way.
    EXPECT_GT(feed->bodyBytesSent(), qint64(4) << 20);
    // The server has up to 256 MiB to give. Staying below 24 MiB shows that the reading side held
    // it back during the sleep; unlimited reading ahead could have pulled in far more.
    EXPECT_LT(feed->bodyBytesSent(), qint64(24) << 20);
}

// The largest feed taken is 4 MiB: a feed of exactly that size is read, one
// byte more is refused, whether its length comes up front or it arrives in
// chunks; a length announced above the limit ends the check before any of
// the body is read.
TEST(Updates, TakesAFeedOfExactlyTheLimitAndRefusesOneByteMore)
{
    constexpr qint64 kLimit = 4 * 1024 * 1024;
    const QByteArray feedText = appcast(item("9.0", "https://example.org/9.0"));
    // Fills up with spaces after the closing tag, which leaves the XML valid, so cases differ in
    // size and not in content. The size asked for must be at least that of feedText. For kLimit
    // the result is 4194304 bytes, and one more makes 4194305.
    const auto padded = [&](qint64 size) { return feedText + QByteArray(size - feedText.size(), ' '); };
    enum class Way { withLength, chunked, announcedOnly };
    struct Case {
        const char* what;
        Way way;
        qint64 size;
        bool taken;
    };
    const Case cases[] = {
        {"exactly the limit, length up front", Way::withLength, kLimit, true},
        {"one byte over, length up front", Way::withLength, kLimit + 1, false},
        {"exactly the limit, in chunks", Way::chunked, kLimit, true},
        {"one byte over, in chunks", Way::chunked, kLimit + 1, false},
        {"one byte over announced, no body", Way::announcedOnly, kLimit + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FeedServer feed;
        switch (c.way) {
        case Way::withLength:
            feed.setAnswer(padded(c.size));
            break;
        case Way::chunked:
            feed.setChunked(padded(c.size));
            break;
        case Way::announcedOnly:
            feed.setAnnouncedOnly(c.size);
            break;
        }
        ScopedVariable address("QV_UPDATE_FEED", feed.address().toUtf8());
        Checker checker;
        // A check still waiting for a body that never comes ends here instead.
        checker.updates.setCheckLimit(std::chrono::seconds(3));
        checker.updates.checkForUpdates();
        ASSERT_TRUE(checker.finished.wait(10000)) << "the check did not end";
        ASSERT_EQ(checker.told.size(), 1u);
        if (c.taken) {
            EXPECT_EQ(checker.told[0].kind, Kind::newVersion) << checker.told[0].text.toStdString();
            EXPECT_EQ(checker.told[0].text, "Kestrelon 9.0 is available (you have 1.0).");
        } else {
            EXPECT_EQ(checker.told[0].kind, Kind::checkFailed);
            // The wording matters for the announced-only case: a check that waited for the body
            // would end at its three-second limit with another text. This one shows that the
            // announced length alone was enough.
            EXPECT_EQ(checker.told[0].text, "Could not check for updates: the feed is larger than 4 MiB");
        }
    }
}

// Two ways to have no feed: the address is unset, or it is set but DLM_SNAPSHOT overrules it. In
// both, start() says nothing and checkForUpdates() answers noFeed, so exactly one notice is
// expected from the two calls.
TEST(Updates, SendsNothingWithoutAFeedOrUnderTheHarness)
{
    FeedServer feed;
    feed.setAnswer(appcast(item("9.0")));
    for (const bool harness : {false, true}) {
        SCOPED_TRACE(harness ? "harness" : "no feed");
        ScopedVariable address("QV_UPDATE_FEED",
                               harness ? std::optional<QByteArray>(feed.address().toUtf8()) : std::nullopt);
        ScopedVariable snapshot("DLM_SNAPSHOT", harness ? std::optional<QByteArray>("/tmp/pictures") : std::nullopt);
        EXPECT_EQ(Updates::feedAddress(), std::nullopt);
        Checker checker;
        checker.updates.start();
        checker.updates.checkForUpdates();
        // Gives a request sent by mistake time to reach the server; without the wait, zero
        // connections would prove little.
        QTest::qWait(300);
        EXPECT_EQ(feed.connections(), 0);
        // No check began, so none finishes: noFeed is told without checkFinished, and code that
        // waits for that signal would wait in vain here.
        EXPECT_EQ(checker.finished.count(), 0);
        ASSERT_EQ(checker.told.size(), 1u);
        EXPECT_EQ(checker.told[0].kind, Kind::noFeed);
    }
}

TEST(Updates, ReadsTheFeedAddressAfreshForEveryCheck)
{
    FeedServer first;
    FeedServer second;
    first.setAnswer(appcast(item("1.0")));
    second.setAnswer(appcast(item("1.0")));
    ScopedVariable address("QV_UPDATE_FEED", first.address().toUtf8());
    EXPECT_EQ(Updates::updateFeedOverride(), first.address());
    Checker checker;
    checker.updates.checkForUpdates();
    ASSERT_TRUE(checker.finished.wait(5000));
    // The same Checker goes on, so an address remembered from the first check would show up as a
    // second connection to the first server.
    address.set(second.address().toUtf8());
    EXPECT_EQ(Updates::feedAddress(), second.address());
    checker.updates.checkForUpdates();
    ASSERT_TRUE(checker.finished.wait(5000));
    EXPECT_EQ(first.connections(), 1);
    EXPECT_EQ(second.connections(), 1);
    address.set(std::nullopt);
    EXPECT_EQ(Updates::updateFeedOverride(), std::nullopt);
}

// A check that went to a feed that is no longer set answers a question nobody
// asks any more: a check asked for meanwhile is not told its answer but asks
// the feed set now, or says that none is. The check given up tells nothing
// and ends without checkFinished.
TEST(Updates, ACheckAskedForWhileOneOfAnotherFeedRunsAsksTheFeedSetNow)
{
    for (const bool feedSet : {true, false}) {
        SCOPED_TRACE(feedSet ? "another feed" : "no feed any more");
        FeedServer earlier;
        earlier.setAnnouncedOnly(1000); // never ends on its own
        FeedServer now;
        now.setAnswer(appcast(item("9.0")));
        ScopedVariable address("QV_UPDATE_FEED", earlier.address().toUtf8());
        Checker checker;
        checker.updates.start();
        // The first check must have reached the earlier feed before the address changes, or the
        // test would not cover a check in progress.
        ASSERT_TRUE(test::waitUntil([&] { return earlier.connections() == 1; }, std::chrono::seconds(20)));
        ASSERT_TRUE(checker.updates.isChecking());

        address.set(feedSet ? std::optional<QByteArray>(now.address().toUtf8()) : std::nullopt);
        // With no feed set the answer comes within this call, which is why the branch below looks
        // at the notices without running the event loop.
        checker.updates.checkForUpdates();
        if (feedSet) {
            ASSERT_TRUE(test::waitUntil([&] { return checker.finished.count() > 0; }, std::chrono::seconds(20)));
            EXPECT_EQ(now.connections(), 1);
            ASSERT_EQ(checker.told.size(), 1u);
            EXPECT_EQ(checker.told[0].kind, Kind::newVersion);
            EXPECT_EQ(checker.told[0].text, "Kestrelon 9.0 is available (you have 1.0).");
        } else {
            ASSERT_EQ(checker.told.size(), 1u);
            EXPECT_EQ(checker.told[0].kind, Kind::noFeed);
        }
        EXPECT_FALSE(checker.updates.isChecking());
        // One signal for the check that replaced the old one, none when nothing replaced it. A
        // signal from the check given up would make this 2 or 1.
        EXPECT_EQ(checker.finished.count(), feedSet ? 1 : 0);
        EXPECT_EQ(earlier.connections(), 1);
    }
}

// A user who asked through an earlier way of telling (a window that has
// gone) is not answered through the next one; one who asks through the next
// one is.
TEST(Updates, ACheckAskedForThroughAnEarlierTellerIsNotToldThroughTheNext)
{
    FeedServer feed;
    feed.setAnswer(appcast(item("1.0")));
    ScopedVariable address("QV_UPDATE_FEED", feed.address().toUtf8());
    Checker checker;
    checker.updates.checkForUpdates();
    std::vector<Updates::Notice> next;
    // No events have run since the check was asked for, so its answer cannot have come yet and the
    // teller changes while the check is under way.
    checker.updates.setTellUser([&next](const Updates::Notice& notice) { next.push_back(notice); });
    // The check is not cancelled by the change: it still runs to its end and emits checkFinished,
    // but its answer goes to neither teller.
    ASSERT_TRUE(test::waitUntil([&] { return checker.finished.count() == 1; }, std::chrono::seconds(20)));
    EXPECT_TRUE(checker.told.empty());
    EXPECT_TRUE(next.empty());

    checker.updates.checkForUpdates();
    ASSERT_TRUE(test::waitUntil([&] { return checker.finished.count() == 2; }, std::chrono::seconds(20)));
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].kind, Kind::upToDate);
    EXPECT_TRUE(checker.told.empty());
}

TEST(Updates, SharedIsOneObjectOfTheProgramsVersion)
{
    ScopedVariable address("QV_UPDATE_FEED", std::nullopt);
    Updates& shared = Updates::shared();
    EXPECT_EQ(&shared, &Updates::shared());
    // Being a child of the application object, the shared object is destroyed along with it.
    EXPECT_EQ(shared.parent(), QCoreApplication::instance());
    // Lets its first automatic check pass now, while no feed is set.
    QCoreApplication::processEvents();
    EXPECT_EQ(Updates::currentVersion(), KN_PROJECT_VERSION);
    std::vector<Updates::Notice> told;
    shared.setTellUser([&told](const Updates::Notice& notice) { told.push_back(notice); });
    shared.checkForUpdates();
    shared.checkForUpdates();
    // Without a feed each call answers before it returns, so both notices are there with no wait,
    // and the second question is not swallowed by the first.
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1].kind, Kind::noFeed);
    // The shared object outlives this test, while the teller holds a reference to the local list.
    // Left in place, a later notice would write to a list that is gone.
    shared.setTellUser({});
}

TEST(Updates, ReadsTheNewestReleaseOfAnAppcast)
{
    struct Case {
        const char* what;
        QByteArray items;
        QString version; // empty: no release
        QUrl link;
    };
    // Versions compare by number, so 1.10 beats 1.9 although it sorts lower as text. With no link
    // element the page comes from the release notes, and failing those from the enclosure's
    // download. The macos release is passed over although 5.0 is above 1.0. In the case with
    // unknown elements, mid(6) cuts the six characters of the opening item tag, so the foo element
    // comes first inside a single item.
    const std::vector<Case> cases = {
        {"newest of unordered items", item("1.9") + item("1.10") + item("1.2"), "1.10", {}},
        {"version on the enclosure",
         "<item><title>K</title><enclosure url=\"https://example.org/k.tar.xz\" sparkle:version=\"3.1\"/></item>",
         "3.1", QUrl("https://example.org/k.tar.xz")},
        {"release notes before the download",
         "<item><sparkle:releaseNotesLink>https://example.org/notes</sparkle:releaseNotesLink>"
         "<enclosure url=\"https://example.org/k.tar.xz\" sparkle:version=\"3.2\"/></item>",
         "3.2", QUrl("https://example.org/notes")},
        {"another system's release is not ours",
         item("1.0") + "<item><enclosure url=\"https://example.org/k.dmg\" sparkle:version=\"5.0\" sparkle:os=\"macos\"/>"
                       "</item>",
         "1.0", {}},
        {"a release for this system",
         "<item><enclosure url=\"https://example.org/k.tar.xz\" sparkle:version=\"5.0\" sparkle:os=\"linux\"/></item>",
         "5.0", QUrl("https://example.org/k.tar.xz")},
        {"a version without a number is skipped", item("latest") + item("0.5"), "0.5", {}},
        {"unknown elements are skipped", "<item><foo><bar/></foo>" + item("0.7").mid(6), "0.7", {}},
        {"no version at all", "<item><title>K</title></item>", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        const std::optional<Updates::Release> release = Updates::newestRelease(appcast(c.items), &error);
        // No release must come with a reason in error. The continue keeps the checks below from
        // reading an empty optional.
        if (c.version.isEmpty()) {
            EXPECT_FALSE(release);
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        ASSERT_TRUE(release) << error.toStdString();
        EXPECT_EQ(release->version, c.version);
        EXPECT_EQ(release->link, c.link);
    }
}

TEST(Updates, ComparesVersionsPartByPart)
{
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // Parts compare as numbers, so 10 is above 9, and a missing part equals zero, so 1.2 matches
    // 1.2.0. A suffix puts a version before the plain one: 1.3b1, then 1.3b2, then 1.3. Spaces
    // around a version do not count.
    const std::vector<Case> cases = {
        {"1.10", "1.9", 1},  {"1.2", "1.2.0", 0}, {"2", "1.9.9", 1}, {"0.1", "0.1", 0},
        {"1.3b1", "1.3", -1}, {"1.3b2", "1.3b1", 1}, {"1.3", "1.2.9", 1}, {" 1.0 ", "1.0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(Updates::compareVersions(c.a, c.b), c.order);
        // Swapping the arguments must flip the sign. Each pair so covers both directions, and
        // equal versions give 0 either way.
        EXPECT_EQ(Updates::compareVersions(c.b, c.a), -c.order);
    }
}

} // namespace
} // namespace kn
