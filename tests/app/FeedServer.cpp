#include "FeedServer.h"

#include <memory>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace kn::test {

FeedServer::FeedServer()
    : server_(new QTcpServer(this))
{
    server_->listen(QHostAddress::LocalHost, 0);
    connect(server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            ++connections_;
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            auto request = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, request] {
                *request += socket->readAll();
                const qsizetype end = request->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                lastRequestLine_ = request->left(request->indexOf("\r\n"));
                request->clear();
                QByteArray answer = "HTTP/1.1 " + QByteArray::number(status_) + (status_ == 200 ? " OK" : " Error")
                    + "\r\nContent-Type: application/rss+xml\r\nContent-Length: "
                    + QByteArray::number(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
                socket->write(answer);
                socket->disconnectFromHost();
            });
        }
    });
}

FeedServer::~FeedServer() = default;

void FeedServer::setAnswer(const QByteArray& body, int status)
{
    body_ = body;
    status_ = status;
}

QString FeedServer::address() const
{
    return QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(server_->serverPort());
}

} // namespace kn::test
