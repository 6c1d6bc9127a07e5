#include "app/SingleInstance.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <unistd.h>

#include <QByteArray>
#include <QLocalSocket>
#include <QTimer>
#include <QtEndian>

#include "app/LocalListener.h"

// The exchange between a later start and the running program: the later start
// sends its files, each as a 32-bit big-endian length and that many bytes of
// path, and a length of 0 after the last; the running program answers one
// byte; the later start confirms with one byte, and only then are the files
// the running program's.
namespace kn {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The first program has the whole list; the later start still waits for it.
constexpr char kAnswer = 'K';
// The later start, after the answer: the files are the first program's now.
constexpr char kConfirm = 'C';
// Far above any path the system accepts; a longer length is a broken message.
constexpr quint32 kMaxPathBytes = 64 * 1024;
constexpr qsizetype kMaxPaths = 100'000;
// A sender that stops half-way is dropped after this long.
constexpr int kReceiveTimeoutMs = 10'000;
// While other connections wait their turn, one whose list has not come whole
// and that has sent nothing for this long is dropped, so that connections
// that never send (a stuck launcher, a script that holds them open) cannot
// keep later starts waiting for the whole receive timeout each. A later start
// sends its list as soon as it is connected, so it is dropped only when it
// stalls; never answered, it tries again within its patience.
constexpr int kIdleWhileOthersWaitMs = 200;
// Writing the one byte of the confirmation takes no time unless the first
// program has gone.
constexpr int kConfirmTimeoutMs = 2'000;

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 1));
}

void appendLength(QByteArray& message, quint32 length)
{
    char bytes[4];
    qToBigEndian(length, bytes);
    message.append(bytes, 4);
}

} // namespace

void SingleInstance::receive(QLocalSocket* socket)
{
    struct Incoming {
        QByteArray buffer;
        std::vector<fs::path> files;
        bool complete = false;  // the whole list is here and answered
        bool confirmed = false; // the sender still waited: the files are ours
        bool dropped = false;   // a broken message: the connection is closed, nothing more is read
        bool heard = false;     // bytes came since the last look for an idle connection
    };
    auto incoming = std::make_shared<Incoming>();

    // Quietly: a broken message is the sender's mistake, and a burst of them
    // must not fill the program's output. Aborting closes the socket and
    // emits disconnected at once.
    const auto drop = [socket, incoming] {
        if (std::exchange(incoming->dropped, true))
            return;
        socket->abort();
    };
    const auto read = [this, socket, incoming, drop] {
        // Only what has come is read: a socket closed on this side (one
        // dropped, or one whose answer could not be written because the
        // sender went first) has nothing, and reading it is an error. Once
        // the files are ours nothing after them is wanted.
        if (incoming->confirmed || incoming->dropped || socket->bytesAvailable() <= 0)
            return;
        QByteArray& buffer = incoming->buffer;
        const QByteArray arrived = socket->readAll();
        if (arrived.isEmpty())
            return;
        incoming->heard = true;
        buffer += arrived;
        qsizetype at = 0;
        while (!incoming->complete && buffer.size() - at >= 4) {
            const quint32 length = qFromBigEndian<quint32>(buffer.constData() + at);
            if (length == 0) {
                incoming->complete = true;
                at += 4;
                socket->write(&kAnswer, 1);
                socket->flush();
                break;
            }
            if (length > kMaxPathBytes || static_cast<qsizetype>(incoming->files.size()) >= kMaxPaths) {
                drop();
                return;
            }
            if (buffer.size() - at - 4 < static_cast<qsizetype>(length))
                break;
            // The bytes as they are: a name need not be UTF-8. The sender
            // made its paths absolute against its own folder; a relative one
            // would name a different file here, and no file's name holds a
            // zero byte.
            const std::string bytes = buffer.mid(at + 4, length).toStdString();
            if (fs::path(bytes).is_absolute() && bytes.find('\0') == std::string::npos)
                incoming->files.emplace_back(bytes);
            at += 4 + length;
        }
        buffer.remove(0, at);
        if (!incoming->complete || buffer.isEmpty())
            return;
        if (buffer.front() != kConfirm) {
            drop();
            return;
        }
        incoming->confirmed = true;
        buffer.clear();
        socket->disconnectFromServer();
        emit filesOpened(incoming->files);
    };
    // A sender that gave up (it went without confirming) or stopped half-way
    // is dropped; what it sent before it went is read first, so a confirmation
    // that came in while this program was busy still counts.
    connect(socket, &QLocalSocket::readyRead, this, read);
    connect(socket, &QLocalSocket::disconnected, this, [socket, read] {
        read();
        socket->deleteLater();
    });
    QTimer::singleShot(kReceiveTimeoutMs, socket, [incoming, read, drop] {
        read();
        if (!incoming->confirmed)
            drop();
    });
    // While others wait their turn, a sender whose list has not come whole
    // and that has gone quiet since the last look makes room for them. An
    // answered sender never does: it may have sent its confirmation already,
    // and then its files are ours.
    auto* idle = new QTimer(socket);
    idle->setInterval(kIdleWhileOthersWaitMs);
    connect(idle, &QTimer::timeout, socket, [this, idle, incoming, drop] {
        if (incoming->complete || incoming->dropped) {
            idle->stop();
            return;
        }
        if (!std::exchange(incoming->heard, false) && listener_ && listener_->hasWaiting())
            drop();
    });
    idle->start();
    if (socket->bytesAvailable() > 0)
        read();
}

SingleInstance::Failure SingleInstance::handOver(const std::vector<fs::path>& files, Clock::time_point deadline)
{
    // By the socket's own bytes, as the running program made it: a folder's
    // name need not be UTF-8 either.
    std::optional<QLocalSocket> connected;
    for (const fs::path& file : listenerFiles()) {
        const int descriptor = LocalListener::connectTo(file);
        if (descriptor < 0)
            continue;
        connected.emplace();
        if (connected->setSocketDescriptor(descriptor))
            break;
        ::close(descriptor);
        connected.reset();
    }
    if (!connected)
        return Failure::noListener;
    QLocalSocket& socket = *connected;
    // A wait that ends with the connection still up ran out of time.
    const auto failed = [&socket] {
        return socket.state() == QLocalSocket::ConnectedState ? Failure::noAnswer : Failure::brokenOff;
    };
    QByteArray message;
    for (const fs::path& file : files) {
        const std::string& bytes = file.native();
        if (bytes.empty() || bytes.size() > kMaxPathBytes)
            continue;
        appendLength(message, static_cast<quint32>(bytes.size()));
        message.append(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    appendLength(message, 0);
    if (socket.write(message) != message.size())
        return Failure::brokenOff;
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(remainingMs(deadline)))
            return failed();
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(remainingMs(deadline)))
            return failed();
    char answer = 0;
    if (socket.read(&answer, 1) != 1 || answer != kAnswer)
        return Failure::brokenOff;
    // Once this byte is on its way the files are the first program's, even if
    // it reads it only later, busy as it may be.
    if (socket.write(&kConfirm, 1) != 1)
        return Failure::brokenOff;
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(kConfirmTimeoutMs))
            return Failure::brokenOff;
    return Failure::none;
}

} // namespace kn
