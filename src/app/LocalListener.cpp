#include "app/LocalListener.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalSocket>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>

Q_LOGGING_CATEGORY(lcListener, "kn.instance")

namespace kn {

namespace fs = std::filesystem;

namespace {

// How soon a listener that found no descriptor free tries again when none of
// its own connections ends first (the rest of the program may free one).
constexpr int kRetryMs = 250;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The socket's address, by the bytes of its path (a folder's name need not
// be UTF-8); none when the path does not fit with its ending zero.
std::optional<sockaddr_un> addressOf(const fs::path& socketFile)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& name = socketFile.native();
    if (name.empty() || name.size() >= sizeof address.sun_path)
        return std::nullopt;
    std::copy(name.begin(), name.end(), address.sun_path);
    return address;
}

} // namespace

LocalListener::LocalListener(QObject* parent) : QObject(parent) {}

LocalListener::~LocalListener()
{
    if (descriptor_ < 0)
        return;
    // The notifier goes before the descriptor it watches.
    delete notifier_;
    notifier_ = nullptr;
    ::close(std::exchange(descriptor_, -1));
    ::unlink(file_.c_str());
}

bool LocalListener::fitsSocketName(const fs::path& socketFile)
{
    return addressOf(socketFile).has_value();
}

int LocalListener::connectTo(const fs::path& socketFile)
{
    const std::optional<sockaddr_un> address = addressOf(socketFile);
    if (!address) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return -1;
    // A local connection is made at once, into the listener's queue, or
    // refused at once (EAGAIN when that queue is full).
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
        return -1;
    }
    return descriptor;
}

bool LocalListener::listen(const fs::path& socketFile)
{
    const std::optional<sockaddr_un> address = addressOf(socketFile);
    if (!address) {
        error_ = systemError(ENAMETOOLONG);
        return false;
    }
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        error_ = systemError(errno);
        return false;
    }
    ::unlink(socketFile.c_str());
    // The queue as long as the system allows: waiting costs this program no
    // descriptor, and a start that waits is one that is not refused.
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::listen(descriptor, SOMAXCONN) != 0) {
        error_ = systemError(errno);
        ::close(descriptor);
        return false;
    }
    // The private folder keeps everyone else out already; the socket itself says the same.
    ::chmod(socketFile.c_str(), S_IRUSR | S_IWUSR);
    descriptor_ = descriptor;
    file_ = socketFile;
    notifier_ = new QSocketNotifier(descriptor_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { takeWaiting(); });
    retry_ = new QTimer(this);
    retry_->setSingleShot(true);
    retry_->setInterval(kRetryMs);
    connect(retry_, &QTimer::timeout, this, [this] { resume(); });
    return true;
}

bool LocalListener::hasWaiting() const
{
    if (descriptor_ < 0)
        return false;
    // A listening socket is readable while its queue holds a connection.
    pollfd queue{descriptor_, POLLIN, 0};
    return ::poll(&queue, 1, 0) == 1 && (queue.revents & POLLIN) != 0;
}

void LocalListener::takeWaiting()
{
    while (taken_ < kMaxTakenAtOnce) {
        const int connection = ::accept4(descriptor_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connection < 0) {
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK) {
                failing_ = false; // none waits: whatever held them up is over
                return;
            }
            if (error == EINTR || error == ECONNABORTED)
                continue; // that one went before it was taken
            // No descriptor (or memory) for it now: it stays queued, and so
            // does every later one, until this program has one to spare.
            if (!std::exchange(failing_, true))
                qCWarning(lcListener, "Later starts wait: no connection can be taken now (%s)",
                          qUtf8Printable(systemError(error)));
            pause();
            retry_->start();
            return;
        }
        auto* socket = new QLocalSocket(this);
        if (!socket->setSocketDescriptor(connection)) {
            ::close(connection);
            delete socket;
            continue;
        }
        ++taken_;
        connect(socket, &QObject::destroyed, this, [this] {
            --taken_;
            resume();
        });
        emit connectionTaken(socket);
    }
    // Full: the rest wait in the queue until one of these ends.
    pause();
}

void LocalListener::pause()
{
    notifier_->setEnabled(false);
}

void LocalListener::resume()
{
    if (descriptor_ >= 0 && taken_ < kMaxTakenAtOnce)
        notifier_->setEnabled(true);
}

} // namespace kn
