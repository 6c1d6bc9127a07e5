#pragma once

#include <atomic>

#include <QByteArray>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace kn::test {

// A web server on the loopback address that answers every GET with one
// document, for testing what a program asks for and how it takes the answer.
// Answers while the event loop of its thread runs: the test's main thread,
// or a thread of its own (moveToThread) to send while the main thread is
// busy. The counters may be read from any thread.
//
// Besides a whole document at once (with its length, or chunked without) it
// can play servers that never end a transfer on their own: one that trickles
// its document a byte at a time, one that streams a chunked reply without end
// (up to a limit of its own, so a client that never stops it cannot fill the
// machine), and one that announces a length and sends nothing.
class FeedServer : public QObject {
    Q_OBJECT

public:
    FeedServer();
    ~FeedServer() override;

    // The whole document at once, with its length.
    void setAnswer(const QByteArray& body, int status = 200);
    // The document's length first, then one byte of it every `intervalMs`.
    void setTrickle(const QByteArray& body, int intervalMs);
    // A chunked reply of spaces, 64 KiB a chunk as fast as the client takes
    // them, ended only after `limitBytes`.
    void setEndlessChunks(qint64 limitBytes);
    // The whole document in chunks of 64 KiB (the last one shorter), with no
    // length up front.
    void setChunked(const QByteArray& body);
    // Headers that announce a document of `length` bytes, then nothing: the
    // connection stays open and silent until the client ends it.
    void setAnnouncedOnly(qint64 length);

    // "http://127.0.0.1:<port>/appcast.xml"
    QString address() const;
    // Connections accepted so far.
    int connections() const { return connections_; }
    // The first line of the last request: "GET /appcast.xml HTTP/1.1".
    const QByteArray& lastRequestLine() const { return lastRequestLine_; }
    // Body bytes handed to the network so far, over all connections.
    qint64 bodyBytesSent() const { return bodyBytesSent_; }

private:
    enum class Delivery { whole, trickle, endlessChunks, chunked, announcedOnly };

    void answer(QTcpSocket* socket);
    void trickle(QTcpSocket* socket);
    void stream(QTcpSocket* socket);

    QTcpServer* server_;
    Delivery delivery_ = Delivery::whole;
    QByteArray body_;
    int status_ = 200;
    int intervalMs_ = 0;
    qint64 limitBytes_ = 0;
    qint64 announcedLength_ = 0;
    std::atomic<int> connections_ = 0;
    QByteArray lastRequestLine_;
    std::atomic<qint64> bodyBytesSent_ = 0;
};

} // namespace kn::test
