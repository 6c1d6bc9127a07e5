#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace kn {

// Looks for newer versions of the program and tells the user about them.
//
// The feed is an appcast: an RSS 2.0 document whose items are releases, each
// with its version in the Sparkle namespace, as an element or as an attribute
// of the item's enclosure:
//
//   <rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
//     <channel><item>
//       <title>Kestrelon 1.2</title>
//       <link>https://example.org/kestrelon/1.2</link>
//       <sparkle:version>1.2</sparkle:version>
//       <enclosure url="https://example.org/kestrelon-1.2.tar.xz" sparkle:os="linux"/>
//     </item></channel>
//   </rss>
//
// Items whose enclosure is for another system (sparkle:os other than "linux")
// are not ours. Nothing is downloaded or installed: the user is told the
// version and where to read about it, and updates through the package that
// installed the program.
//
// The feed address is "QV_UPDATE_FEED" when set, else the one the build was
// configured with (none by default). Without an address, and always under the
// automation harness ("DLM_SNAPSHOT" set), nothing goes out on the network.
// A check ends within its time limit (30 s) and never holds more than the
// largest feed it takes (4 MiB): the bytes are counted as they arrive, and
// one too many ends it.
// Main thread only; checks run one at a time through Qt's event loop.
class Updates : public QObject {
    Q_OBJECT

public:
    // One release read from the feed.
    struct Release {
        QString version; // as the feed writes it: "1.2", "1.3b1"
        QString title;
        QUrl link;       // the item's page, else its release notes, else its download
        bool operator==(const Release&) const = default;
    };

    // What the user is told after a check.
    struct Notice {
        enum class Kind { newVersion, upToDate, checkFailed, noFeed };
        Kind kind = Kind::upToDate;
        QString text; // "Kestrelon 1.2 is available (you have 1.0)."
        QUrl link;    // with newVersion only
        bool operator==(const Notice&) const = default;
    };
    using TellUser = std::function<void(const Notice&)>;

    // The one object of the program, made on the first call (on the main
    // thread, with the application as its parent) and started at once.
    static Updates& shared();

    explicit Updates(QString programVersion = currentVersion(), QObject* parent = nullptr);
    ~Updates() override;

    // Replaces how the user is told (the window shows a message box); until
    // then, and after it is set to nothing, notices go to the log. A check a
    // user asked for through the earlier way is not told through the new
    // one: that user, or the window they asked in, has gone.
    void setTellUser(TellUser tell);

    // Starts the automatic checks: one as soon as the event loop runs, then
    // one a day. They are quiet unless a newer version is found, which is told
    // once per version for the run.
    void start();

    // "Check for Updates…": checks now and tells the user the outcome,
    // also when the program is up to date, the check failed or no feed is set.
    // While a check of the feed set now runs, the user is told how that one
    // ends. One that went to another feed (the address changed since it went
    // out) answers a question nobody asks any more: it is given up, untold
    // and without checkFinished, for a check of the feed set now.
    void checkForUpdates();

    // A check is on its way.
    bool isChecking() const;

    // How long one check may take from asking to the last byte of the feed,
    // however slowly the feed arrives; then it counts as failed.
    std::chrono::milliseconds checkLimit() const { return checkLimit_; }
    void setCheckLimit(std::chrono::milliseconds limit) { checkLimit_ = limit; }

    // The feed address to use now: the override, else the built-in one; none
    // when neither is set or the automation harness runs.
    static std::optional<QString> feedAddress();
    // "QV_UPDATE_FEED" as the environment has it at this moment; none when unset or empty.
    static std::optional<QString> updateFeedOverride();
    // The program's version from the build ("0.1").
    static QString currentVersion();

    // The newest release of an appcast; none with the reason in `error` when
    // the document is broken or names no release with a version.
    static std::optional<Release> newestRelease(const QByteArray& feed, QString* error = nullptr);
    // Negative, zero or positive as `a` is older than, the same as or newer
    // than `b`: numbers by value part by part ("1.10" > "1.9", "1.2" == "1.2.0");
    // a suffix marks a pre-release, older than the plain version ("1.3b1" < "1.3").
    static int compareVersions(const QString& a, const QString& b);

signals:
    // After every check that went out, whatever its outcome, except one given
    // up for a check of another feed.
    void checkFinished();

private:
    void check(bool byUser);
    void giveUpRunning();
    void receive(QNetworkReply* reply);
    void finish(QNetworkReply* reply);
    void tell(const Notice& notice);

    QString programVersion_;
    TellUser tell_;
    QNetworkAccessManager* network_ = nullptr;
    QTimer* daily_ = nullptr;
    std::chrono::milliseconds checkLimit_;
    QPointer<QNetworkReply> running_;
    QString runningAddress_; // the feed address the running check went to
    bool runningByUser_ = false;
    // The running check's feed, as much of it as has arrived.
    QByteArray received_;
    QString announced_; // the newest version told by an automatic check
};

} // namespace kn
