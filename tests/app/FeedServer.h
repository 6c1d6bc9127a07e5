#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QTcpServer;

namespace kn::test {

// A web server on the loopback address that answers every GET with one
// document, for testing what a program asks for and how it takes the answer.
// Lives on the test's main thread; answers while the event loop runs.
class FeedServer : public QObject {
    Q_OBJECT

public:
    FeedServer();
    ~FeedServer() override;

    void setAnswer(const QByteArray& body, int status = 200);
    // "http://127.0.0.1:<port>/appcast.xml"
    QString address() const;
    // Connections accepted so far.
    int connections() const { return connections_; }
    // The first line of the last request: "GET /appcast.xml HTTP/1.1".
    const QByteArray& lastRequestLine() const { return lastRequestLine_; }

private:
    QTcpServer* server_;
    QByteArray body_;
    int status_ = 200;
    int connections_ = 0;
    QByteArray lastRequestLine_;
};

} // namespace kn::test
