#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include <QObject>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace kn {

// Keeps one program at a time per user, so two processes never write the
// undo journal at once. The first program holds a lock in a private folder
// (mode 0700, owned by the user: $XDG_RUNTIME_DIR/Kestrelon, else a folder
// of the user's own under the temporary folder) and listens on a local
// socket there; a later start hands its files to it and exits.
//
// The lock is an flock on "instance.lock", so the kernel frees it when the
// holder dies, however it dies; a socket file left by a crashed first program
// is removed by the next one to take the lock.
//
// On the socket each file path travels as one message: its length in bytes
// (4 bytes, big-endian) and then its bytes as the file system names it, so a
// name may hold anything, a line break included. A length of 0 ends the list;
// the first program answers one byte once it has the whole list.
//
// An object lives on the thread that made it; start() blocks that thread for
// at most the patience given.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role {
        first,       // this process holds the lock (and listens when it could): run the program
        handedOver,  // the running program took the files: exit
        unavailable, // neither: the running program does not answer, or no private folder could be had
    };

    explicit SingleInstance(QObject* parent = nullptr);
    // The lock and socket in `folder` instead of the standard one (made when missing).
    explicit SingleInstance(std::filesystem::path folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Becomes the first program, or hands `files` (made absolute and normal)
    // to the first one. Waits up to `patience` for a first program that is
    // still starting (it holds the lock but does not listen yet). Call once.
    Role start(const QStringList& files, std::chrono::milliseconds patience = std::chrono::seconds(5));

    // $XDG_RUNTIME_DIR/Kestrelon, or <temporary folder>/kestrelon-<uid> when
    // the variable is unset or not absolute.
    static std::filesystem::path standardFolder();

    // File arguments as this program keeps paths: absolute (against the
    // current folder) and lexically normal. Empty arguments are dropped, and
    // so are URLs of files on other computers (with a warning).
    static QStringList openedPaths(const QStringList& arguments);
    // One argument: a path, or a "file:" URL of a file on this computer
    // ("file:///x/A%20001.mov", "file://localhost/x", "file:/x"), decoded;
    // none for any other URL of the scheme.
    static std::optional<std::filesystem::path> openedPath(const QString& argument);

    const std::filesystem::path& folder() const { return folder_; }
    bool isListening() const;

signals:
    // In the first program, once per later start, with that start's files in
    // their order. An empty list is a start without files: show the window.
    void filesOpened(const QStringList& files);

private:
    bool takeLock();
    bool listen();
    bool handOver(const QStringList& files, std::chrono::steady_clock::time_point deadline);
    void receive(QLocalSocket* socket);

    std::filesystem::path folder_;
    int lockDescriptor_ = -1;
    QLocalServer* server_ = nullptr;
};

} // namespace kn
