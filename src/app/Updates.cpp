#include "app/Updates.h"

#include <utility>

#include <QByteArray>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QVersionNumber>
#include <QXmlStreamReader>

Q_LOGGING_CATEGORY(lcUpdates, "kn.updates")

namespace kn {

namespace {

constexpr QLatin1StringView kSparkleNamespace("http://www.andymatuschak.org/xml-namespaces/sparkle");
// A feed lists a few releases; anything this large is not one.
constexpr qint64 kMaxFeedBytes = 4 * 1024 * 1024;
// From asking to the last byte: a feed that trickles in ends the check here.
constexpr std::chrono::milliseconds kCheckLimit = std::chrono::seconds(30);
constexpr int kDayMs = 24 * 60 * 60 * 1000;

// Properties of a reply that was stopped, and why.
constexpr const char* kTooLarge = "knTooLarge";
constexpr const char* kTimedOut = "knTimedOut";

void stop(QNetworkReply* reply, const char* why)
{
    reply->setProperty(why, true);
    reply->abort();
}

bool hasVersionNumber(const QString& version)
{
    return !QVersionNumber::fromString(version).isNull();
}

// One <item>: none when it names no version or is for another system.
std::optional<Updates::Release> readItem(QXmlStreamReader& xml)
{
    Updates::Release release;
    QUrl notes;
    QUrl download;
    QString system;
    while (xml.readNextStartElement()) {
        const bool sparkle = xml.namespaceUri() == kSparkleNamespace;
        const bool plain = xml.namespaceUri().isEmpty();
        const auto name = xml.name();
        if (plain && name == u"title") {
            release.title = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        } else if (plain && name == u"link") {
            release.link = QUrl(xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed());
        } else if (sparkle && name == u"version") {
            release.version = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        } else if (sparkle && name == u"releaseNotesLink") {
            notes = QUrl(xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed());
        } else if (plain && name == u"enclosure") {
            const QXmlStreamAttributes attributes = xml.attributes();
            download = QUrl(attributes.value(QLatin1StringView("url")).toString().trimmed());
            system = attributes.value(kSparkleNamespace, QLatin1StringView("os")).toString().trimmed();
            if (release.version.isEmpty())
                release.version = attributes.value(kSparkleNamespace, QLatin1StringView("version")).toString().trimmed();
            xml.skipCurrentElement();
        } else {
            xml.skipCurrentElement();
        }
    }
    if (!system.isEmpty() && system.compare(u"linux", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    if (!hasVersionNumber(release.version))
        return std::nullopt;
    if (release.link.isEmpty())
        release.link = !notes.isEmpty() ? notes : download;
    return release;
}

} // namespace

Updates& Updates::shared()
{
    // Made once, thread-safely; the application owns it, so it goes before
    // the network stack it uses does.
    static Updates* const instance = [] {
        auto* updates = new Updates(currentVersion(), QCoreApplication::instance());
        updates->start();
        return updates;
    }();
    return *instance;
}

Updates::Updates(QString programVersion, QObject* parent)
    : QObject(parent)
    , programVersion_(std::move(programVersion))
    , network_(new QNetworkAccessManager(this))
    , checkLimit_(kCheckLimit)
{
}

Updates::~Updates() = default;

void Updates::setTellUser(TellUser tell)
{
    tell_ = std::move(tell);
    runningByUser_ = false;
}

void Updates::start()
{
    if (daily_)
        return;
    daily_ = new QTimer(this);
    daily_->setInterval(kDayMs);
    connect(daily_, &QTimer::timeout, this, [this] { check(false); });
    daily_->start();
    QTimer::singleShot(0, this, [this] { check(false); });
}

void Updates::checkForUpdates()
{
    check(true);
}

bool Updates::isChecking() const
{
    return !running_.isNull();
}

std::optional<QString> Updates::feedAddress()
{
    // The harness runs unattended and must never reach out.
    if (qEnvironmentVariableIsSet("DLM_SNAPSHOT"))
        return std::nullopt;
    if (std::optional<QString> address = updateFeedOverride())
        return address;
    const QString builtIn = QStringLiteral(KN_UPDATE_FEED);
    if (builtIn.isEmpty())
        return std::nullopt;
    return builtIn;
}

std::optional<QString> Updates::updateFeedOverride()
{
    // Read afresh every time, so a change between two checks is seen.
    const QString value = qEnvironmentVariable("QV_UPDATE_FEED");
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

QString Updates::currentVersion()
{
    return QStringLiteral(KN_VERSION);
}

void Updates::check(bool byUser)
{
    const std::optional<QString> address = feedAddress();
    if (running_) {
        // One check at a time; the user still hears how the running one ends,
        // when it asks the feed that is set now.
        if (address == runningAddress_) {
            runningByUser_ = runningByUser_ || byUser;
            return;
        }
        giveUpRunning();
    }
    if (!address) {
        if (byUser)
            tell({Notice::Kind::noFeed, tr("No update feed is set up, so Kestrelon cannot look for new versions."),
                  {}});
        return;
    }
    QNetworkRequest request{QUrl(*address)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Kestrelon/%1").arg(programVersion_));
    QNetworkReply* reply = network_->get(request);
    // The network thread reads no further ahead than this: without a limit it
    // takes in the whole stream however soon the reply is aborted.
    reply->setReadBufferSize(kMaxFeedBytes + 1);
    running_ = reply;
    runningAddress_ = *address;
    runningByUser_ = byUser;
    received_.clear();
    // A transfer timeout only notices silence; this bounds the whole check.
    QTimer::singleShot(checkLimit_, reply, [reply] { stop(reply, kTimedOut); });
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply] {
        // A length that says the feed is too large ends it before the body.
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > kMaxFeedBytes)
            stop(reply, kTooLarge);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { receive(reply); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finish(reply); });
}

void Updates::giveUpRunning()
{
    QNetworkReply* reply = running_;
    running_ = nullptr;
    runningAddress_.clear();
    runningByUser_ = false;
    received_.clear();
    // Its end is nobody's news: aborting finishes it at once, with nothing
    // of ours listening any more.
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void Updates::receive(QNetworkReply* reply)
{
    // An aborted reply is closed: nothing more to read.
    if (reply != running_ || !reply->isOpen())
        return;
    // Counted as it arrives: one byte past the largest feed ends the check.
    received_ += reply->read(kMaxFeedBytes + 1 - received_.size());
    if (received_.size() > kMaxFeedBytes)
        stop(reply, kTooLarge);
}

void Updates::finish(QNetworkReply* reply)
{
    reply->deleteLater();
    receive(reply);
    const QByteArray feed = std::exchange(received_, QByteArray());
    const bool byUser = runningByUser_;
    running_ = nullptr;
    runningAddress_.clear();
    runningByUser_ = false;

    QString error;
    std::optional<Release> newest;
    if (reply->property(kTooLarge).toBool())
        error = tr("the feed is larger than %1 MiB").arg(kMaxFeedBytes / (1024 * 1024));
    else if (reply->property(kTimedOut).toBool())
        error = tr("the feed did not arrive within %1 s")
                    .arg(std::chrono::duration<double>(checkLimit_).count(), 0, 'g', 3);
    else if (reply->error() != QNetworkReply::NoError)
        error = reply->errorString();
    else
        newest = newestRelease(feed, &error);

    if (!newest) {
        qCWarning(lcUpdates, "Update feed %s could not be read: %s",
                  qUtf8Printable(reply->request().url().toDisplayString()), qUtf8Printable(error));
        if (byUser)
            tell({Notice::Kind::checkFailed, tr("Could not check for updates: %1").arg(error), {}});
    } else if (compareVersions(newest->version, programVersion_) > 0) {
        if (byUser || newest->version != announced_) {
            announced_ = newest->version;
            tell({Notice::Kind::newVersion,
                  tr("Kestrelon %1 is available (you have %2).").arg(newest->version, programVersion_),
                  newest->link});
        }
    } else if (byUser) {
        tell({Notice::Kind::upToDate, tr("Kestrelon %1 is the newest version.").arg(programVersion_), {}});
    }
    emit checkFinished();
}

void Updates::tell(const Notice& notice)
{
    if (tell_)
        tell_(notice);
    else
        qCInfo(lcUpdates, "%s", qUtf8Printable(notice.text));
}

std::optional<Updates::Release> Updates::newestRelease(const QByteArray& feed, QString* error)
{
    const auto fail = [error](const QString& why) -> std::optional<Release> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QXmlStreamReader xml(feed);
    if (!xml.readNextStartElement() || xml.name() != u"rss" || !xml.namespaceUri().isEmpty())
        return fail(xml.hasError() ? xml.errorString() : tr("the feed is not an RSS document"));
    std::optional<Release> newest;
    while (xml.readNextStartElement()) {
        if (xml.name() != u"channel") {
            xml.skipCurrentElement();
            continue;
        }
        while (xml.readNextStartElement()) {
            if (xml.name() != u"item") {
                xml.skipCurrentElement();
                continue;
            }
            const std::optional<Release> release = readItem(xml);
            if (release && (!newest || compareVersions(release->version, newest->version) > 0))
                newest = release;
        }
    }
    // Read to the end: a document cut short is broken even after good items.
    while (!xml.atEnd())
        xml.readNext();
    if (xml.hasError())
        return fail(xml.errorString());
    if (!newest)
        return fail(tr("the feed names no release with a version"));
    return newest;
}

int Updates::compareVersions(const QString& a, const QString& b)
{
    const QString left = a.trimmed();
    const QString right = b.trimmed();
    qsizetype leftSuffix = 0;
    qsizetype rightSuffix = 0;
    const QVersionNumber leftNumber = QVersionNumber::fromString(left, &leftSuffix).normalized();
    const QVersionNumber rightNumber = QVersionNumber::fromString(right, &rightSuffix).normalized();
    if (const int order = QVersionNumber::compare(leftNumber, rightNumber); order != 0)
        return order < 0 ? -1 : 1;
    const QString leftRest = left.mid(leftSuffix);
    const QString rightRest = right.mid(rightSuffix);
    if (leftRest.isEmpty() != rightRest.isEmpty())
        return leftRest.isEmpty() ? 1 : -1;
    const int order = leftRest.compare(rightRest);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

} // namespace kn
