/*
 * Answers HTTP requests on a loopback port in the way last chosen by one of the setters. A new
 * connection collects bytes until the request's headers are complete, then `answer` either writes
 * the reply at once or hands the socket to `trickle` or `stream`, which continue from the event
 * loop. Sockets delete themselves on disconnect. The delivery settings are plain members read
 * while answering, so choose them before the client connects.
 */
#include "FeedServer.h"

#include <memory>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace kn::test {

namespace {

constexpr qint64 kChunkBytes = 64 * 1024;

QByteArray statusLine(int status)
{
    // Only 200 gets "OK"; 404 gives "HTTP/1.1 404 Error".
    return "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Error") + "\r\n";
}

} // namespace

FeedServer::FeedServer()
    : server_(new QTcpServer(this))
{
    // Port 0 lets the system pick a free one, so servers do not collide; `address` reads it back.
    server_->listen(QHostAddress::LocalHost, 0);
    connect(server_, &QTcpServer::newConnection, this, [this] {
        // Several connections may be waiting by the time the signal is handled.
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            ++connections_;
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            auto request = std::make_shared<QByteArray>();
            // `request` and `answered` belong to one connection. The headers may arrive in pieces,
            // so nothing is answered before the blank line that ends them, and whatever comes
            // after the answer is read and dropped.
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, request, answered = false]() mutable {
                if (answered) {
                    socket->readAll();
                    return;
                }
                *request += socket->readAll();
                const qsizetype end = request->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                lastRequestLine_ = request->left(request->indexOf("\r\n"));
                answered = true;
                answer(socket);
            });
        }
    });
}

FeedServer::~FeedServer() = default;

void FeedServer::setAnswer(const QByteArray& body, int status)
{
    delivery_ = Delivery::whole;
    body_ = body;
    status_ = status;
}

void FeedServer::setTrickle(const QByteArray& body, int intervalMs)
{
    delivery_ = Delivery::trickle;
    body_ = body;
    status_ = 200;
    intervalMs_ = intervalMs;
}

void FeedServer::setEndlessChunks(qint64 limitBytes)
{
    delivery_ = Delivery::endlessChunks;
    status_ = 200;
    limitBytes_ = limitBytes;
}

void FeedServer::setChunked(const QByteArray& body)
{
    delivery_ = Delivery::chunked;
    body_ = body;
    status_ = 200;
}

void FeedServer::setAnnouncedOnly(qint64 length)
{
    delivery_ = Delivery::announcedOnly;
    status_ = 200;
    announcedLength_ = length;
}

QString FeedServer::address() const
{
    return QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(server_->serverPort());
}

void FeedServer::answer(QTcpSocket* socket)
{
    switch (delivery_) {
    case Delivery::whole:
        socket->write(statusLine(status_) + "Content-Type: application/rss+xml\r\nContent-Length: "
                      + QByteArray::number(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_);
        // Counts the body alone, without headers or chunk framing.
        bodyBytesSent_ += body_.size();
        // Closes after the written data has gone out, so the reply is not cut short.
        socket->disconnectFromHost();
        return;
    case Delivery::trickle:
        trickle(socket);
        return;
    case Delivery::endlessChunks:
        stream(socket);
        return;
    case Delivery::chunked: {
        QByteArray reply = statusLine(status_)
            + "Content-Type: application/rss+xml\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
        // Chunk sizes are in hexadecimal: 150000 bytes go as 10000, 10000 and 49f0 (65536, 65536
        // and 18928). An empty body sends just the closing zero chunk.
        for (qsizetype at = 0; at < body_.size(); at += kChunkBytes) {
            const QByteArray part = body_.mid(at, kChunkBytes);
            reply += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
        }
        socket->write(reply + "0\r\n\r\n");
        bodyBytesSent_ += body_.size();
        socket->disconnectFromHost();
        return;
    }
    case Delivery::announcedOnly:
        socket->write(statusLine(status_) + "Content-Type: application/rss+xml\r\nContent-Length: "
                      + QByteArray::number(announcedLength_) + "\r\nConnection: close\r\n\r\n");
        // Returns without disconnecting, which leaves the client waiting for the announced bytes.
        return;
    }
}

void FeedServer::trickle(QTcpSocket* socket)
{
    socket->write(statusLine(status_) + "Content-Type: application/rss+xml\r\nContent-Length: "
                  + QByteArray::number(body_.size()) + "\r\nConnection: close\r\n\r\n");
    // A child of the socket, so it stops when the client leaves and the socket is deleted.
    auto* timer = new QTimer(socket);
    timer->setInterval(intervalMs_);
    connect(timer, &QTimer::timeout, socket, [this, socket, sent = qsizetype(0)]() mutable {
        // Tested before sending, so the close comes one interval after the last byte: a 3-byte
        // body closes on the fourth tick.
        if (sent == body_.size()) {
            socket->disconnectFromHost();
            return;
        }
        socket->write(body_.mid(sent++, 1));
        ++bodyBytesSent_;
    });
    timer->start();
}

void FeedServer::stream(QTcpSocket* socket)
{
    // Little waits in this side's buffers, so what was sent is close to what
    // the client took in.
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, int(kChunkBytes));
    socket->write(statusLine(status_)
                  + "Content-Type: application/rss+xml\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
    const QByteArray chunk = QByteArray::number(kChunkBytes, 16) + "\r\n" + QByteArray(kChunkBytes, ' ') + "\r\n";
    // The next chunk goes out once the last has left this program, so the
    // stream runs as fast as the client reads it and no faster.
    const auto sent = std::make_shared<qint64>(0);
    // Runs after every write that leaves. It returns while part of a chunk is still waiting, and
    // also once the socket is closing, so nothing follows the final zero chunk.
    const auto more = [this, socket, chunk, sent] {
        if (socket->bytesToWrite() > 0 || socket->state() != QAbstractSocket::ConnectedState)
            return;
        // Tested between chunks, so the total rounds up to whole ones: a limit of 100000 sends
        // 131072 bytes.
        if (*sent >= limitBytes_) {
            socket->write("0\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        socket->write(chunk);
        *sent += kChunkBytes;
        bodyBytesSent_ += kChunkBytes;
    };
    connect(socket, &QTcpSocket::bytesWritten, this, more);
    // Starts the stream if the headers have already left; otherwise it returns and their
    // `bytesWritten` sends the first chunk.
    more();
}

} // namespace kn::test
