#include "app/SingleInstance.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QTimer>
#include <QtEndian>

#include "core/io/FileUrl.h"

Q_LOGGING_CATEGORY(lcInstance, "kn.instance")

namespace kn {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr char kAnswer = 'K';
// Far above any path the system accepts; a longer length is a broken message.
constexpr quint32 kMaxPathBytes = 64 * 1024;
constexpr qsizetype kMaxPaths = 100'000;
// A sender that stops half-way is dropped after this long.
constexpr int kReceiveTimeoutMs = 10'000;

// The folder must be a real folder (not a link) of this user that nobody else
// may enter: then only this user can reach the lock and the socket in it.
bool makePrivateFolder(const fs::path& folder)
{
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat info {};
    bool ok = ::fstat(descriptor, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
    if (ok && (info.st_mode & 077) != 0)
        ok = ::fchmod(descriptor, 0700) == 0;
    ::close(descriptor);
    return ok;
}

QString socketName(const fs::path& folder)
{
    return QFile::decodeName(QByteArray::fromStdString((folder / "instance.socket").native()));
}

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

SingleInstance::SingleInstance(QObject* parent)
    : SingleInstance(standardFolder(), parent)
{
}

SingleInstance::SingleInstance(fs::path folder, QObject* parent)
    : QObject(parent)
    , folder_(std::move(folder))
{
}

SingleInstance::~SingleInstance()
{
    // The socket goes first (close() removes its file), then the lock. The
    // lock file itself stays: removing it would let a starting program lock
    // a file that the next one no longer sees.
    if (server_)
        server_->close();
    if (lockDescriptor_ >= 0)
        ::close(lockDescriptor_);
}

fs::path SingleInstance::standardFolder()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && fs::path(runtime).is_absolute())
        return fs::path(runtime) / "Kestrelon";
    std::error_code error;
    fs::path temporary = fs::temp_directory_path(error);
    if (error)
        temporary = "/tmp";
    return temporary / ("kestrelon-" + std::to_string(::geteuid()));
}

QStringList SingleInstance::openedPaths(const QStringList& arguments)
{
    QStringList paths;
    for (const QString& argument : arguments) {
        if (argument.isEmpty())
            continue;
        const std::optional<fs::path> path = openedPath(argument);
        if (!path) {
            qCWarning(lcInstance, "Left out %s: not the address of a file on this computer", qUtf8Printable(argument));
            continue;
        }
        paths << QFile::decodeName(QByteArray::fromStdString(path->native()));
    }
    return paths;
}

std::optional<fs::path> SingleInstance::openedPath(const QString& argument)
{
    // Some launchers pass "file:" URLs even for local files. The scheme's
    // letters may be of either case; "file:/x" is the short form of "file:///x".
    if (argument.startsWith(u"file:", Qt::CaseInsensitive)) {
        std::string url = QFile::encodeName(argument.mid(5)).toStdString();
        if (url.starts_with('/') && !url.starts_with("//"))
            url.insert(0, "//");
        return pathFromFileUrl("file:" + url);
    }
    return normalPath(QFile::encodeName(argument).toStdString());
}

bool SingleInstance::isListening() const
{
    return server_ && server_->isListening();
}

SingleInstance::Role SingleInstance::start(const QStringList& files, std::chrono::milliseconds patience)
{
    const Clock::time_point deadline = Clock::now() + patience;
    if (!makePrivateFolder(folder_)) {
        qCWarning(lcInstance, "No private folder for the running program at %s", folder_.c_str());
        return Role::unavailable;
    }
    const QStringList paths = openedPaths(files);
    for (;;) {
        if (takeLock()) {
            // Holding the lock is what keeps a second program from running;
            // one that cannot listen still runs, and later starts give up.
            if (!listen())
                qCWarning(lcInstance, "Files opened by a later start cannot be handed to this one");
            return Role::first;
        }
        if (handOver(paths, deadline))
            return Role::handedOver;
        if (Clock::now() >= deadline)
            return Role::unavailable;
        // The first program is starting (locked, not listening yet) or ending.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool SingleInstance::takeLock()
{
    if (lockDescriptor_ >= 0)
        return true;
    const fs::path path = folder_ / "instance.lock";
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return false;
    // An flock belongs to this open file, so it goes when the process does.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        ::close(descriptor);
        return false;
    }
    lockDescriptor_ = descriptor;
    return true;
}

bool SingleInstance::listen()
{
    const QString name = socketName(folder_);
    // Whoever holds the lock is the only listener, so a socket file here was
    // left by a first program that crashed.
    QLocalServer::removeServer(name);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name)) {
        qCWarning(lcInstance, "Cannot listen at %s: %s", qUtf8Printable(name), qUtf8Printable(server_->errorString()));
        delete server_;
        server_ = nullptr;
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection())
            receive(socket);
    });
    return true;
}

void SingleInstance::receive(QLocalSocket* socket)
{
    struct Incoming {
        QByteArray buffer;
        QStringList files;
        bool complete = false;
    };
    auto incoming = std::make_shared<Incoming>();
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kReceiveTimeoutMs, socket, [socket] { socket->abort(); });

    const auto read = [this, socket, incoming] {
        if (incoming->complete) {
            socket->readAll();
            return;
        }
        QByteArray& buffer = incoming->buffer;
        buffer += socket->readAll();
        qsizetype at = 0;
        while (buffer.size() - at >= 4) {
            const quint32 length = qFromBigEndian<quint32>(buffer.constData() + at);
            if (length == 0) {
                incoming->complete = true;
                break;
            }
            if (length > kMaxPathBytes || incoming->files.size() >= kMaxPaths) {
                socket->abort();
                return;
            }
            if (buffer.size() - at - 4 < static_cast<qsizetype>(length))
                break;
            const QString path = QFile::decodeName(buffer.mid(at + 4, length));
            // The sender made its paths absolute against its own folder; a
            // relative one would name a different file here.
            if (fs::path(QFile::encodeName(path).toStdString()).is_absolute())
                incoming->files << path;
            at += 4 + length;
        }
        buffer.remove(0, at);
        if (!incoming->complete)
            return;
        buffer.clear();
        socket->write(&kAnswer, 1);
        socket->flush();
        emit filesOpened(incoming->files);
    };
    connect(socket, &QLocalSocket::readyRead, this, read);
    if (socket->bytesAvailable() > 0)
        read();
}

bool SingleInstance::handOver(const QStringList& files, Clock::time_point deadline)
{
    QLocalSocket socket;
    socket.connectToServer(socketName(folder_));
    if (!socket.waitForConnected(remainingMs(deadline)))
        return false;
    QByteArray message;
    for (const QString& file : files) {
        const QByteArray bytes = QFile::encodeName(file);
        if (bytes.isEmpty() || bytes.size() > static_cast<qsizetype>(kMaxPathBytes))
            continue;
        appendLength(message, static_cast<quint32>(bytes.size()));
        message += bytes;
    }
    appendLength(message, 0);
    if (socket.write(message) != message.size())
        return false;
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(remainingMs(deadline)))
            return false;
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(remainingMs(deadline)))
            return false;
    char answer = 0;
    return socket.read(&answer, 1) == 1 && answer == kAnswer;
}

} // namespace kn
