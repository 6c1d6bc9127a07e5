#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QByteArrayList>
#include <QObject>
#include <QString>

class QLocalSocket;

namespace kn {

class LocalListener;

// Keeps one program at a time per user, so two processes never write the
// undo journal at once. The first program holds a lock in a private folder
// (mode 0700, owned by the user, not a link) and listens on a local socket
// there; a later start hands its files to it and exits. The folder is
// Kestrelon in the user's cache folder, which every start of the user finds
// whatever its environment says of a runtime folder, and which no other user
// can make first; only when that one cannot be used, Kestrelon in
// $XDG_RUNTIME_DIR. A folder cannot be used when it is missing and cannot be
// made, is not this user's alone, or cannot hold the lock at all (this user
// may not write in it, its file system is read-only, the lock file is
// another user's, its file system takes no locks): there no program could
// ever run, so waiting for one is pointless. A lock another program holds is
// that program's: the files go to it.
//
// Where the lock can be held but no socket made beside it (its path is longer
// than a local socket's name may be, as under a long home folder; its file
// system has no inodes left), the program listens in the next private folder
// of the list instead, and a later start looks for it in the same order. The
// lock never moves: a start that knows fewer places (one without a runtime
// folder) still finds the program running and so never runs a second one. A
// program that can listen nowhere still runs; a later start cannot reach it
// and says so, at once when no place it looks in could ever hold a socket.
// The listener takes a bounded number of connections at once and outlives
// any burst of them (LocalListener); while others wait their turn, a
// connection that has not sent its whole list and sends nothing more for a
// moment is dropped, so connections that never send cannot keep later
// starts out. A broken message is dropped without a word.
//
// The lock is an flock on "instance.lock", so the kernel frees it when the
// holder dies, however it dies; a socket file left by a crashed first program
// is removed by the next one to take the lock.
//
// Paths are kept as the bytes the file system names them by, from the
// arguments to the files opened, so a name that is not UTF-8 (a Latin-1 name
// from an old card) opens the file it names. On the socket each file path
// travels as one message: its length in bytes (4 bytes, big-endian) and then
// those bytes, so a name may hold anything, a line break included. A length
// of 0 ends the list.
// The first program answers "K" once it has the whole list, and takes the
// files only when the later start then confirms with "C": a later start that
// gave up waiting sends no "C", so its files are never opened behind its back,
// and one that sent it knows they will be.
//
// An object lives on the thread that made it; start() blocks that thread for
// at most the patience given.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role {
        first,       // this process holds the lock (and listens when it could): run the program
        handedOver,  // the running program took the files: exit
        unavailable, // neither (failure() says why): the files were not opened
    };

    // Why start() gave `unavailable`.
    enum class Failure {
        none,
        noPrivateFolder, // no folder to hold the lock: each is missing and cannot be made, is not this user's
                         // alone, or cannot hold the lock (no one could run there)
        noListener,      // a program holds the lock but this start finds it listening nowhere (it could make no
                         // socket in a place this start looks at)
        nowhereToListen, // a program holds the lock and no place this start looks at could ever hold its
                         // socket (every path too long for a socket's name, the others not this user's): known
                         // at once, without waiting
        noAnswer,        // it took no files within the patience (busy)
        brokenOff,       // it closed the connection before taking them
    };

    // In the first of the standard folders that can be used.
    explicit SingleInstance(QObject* parent = nullptr);
    // The lock and socket in `folder` instead of the standard ones (made when missing).
    explicit SingleInstance(std::filesystem::path folder, QObject* parent = nullptr);
    // In the first of `folders` that can be used.
    explicit SingleInstance(std::vector<std::filesystem::path> folders, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Becomes the first program, or hands `files` (made absolute and normal)
    // to the first one. Waits up to `patience` for a first program that is
    // still starting (it holds the lock but does not listen yet) or ending.
    // Call once.
    Role start(const std::vector<std::filesystem::path>& files,
               std::chrono::milliseconds patience = std::chrono::seconds(5));

    Failure failure() const { return failure_; }
    // For the user, on standard error: what became of the files and why.
    // "Kestrelon is already running but was too busy to take these files
    // within 5 s, so they were not opened. Try again when it is free."
    QString failureText() const;

    // Kestrelon in the user's cache folder ($XDG_CACHE_HOME, ~/.cache), then
    // $XDG_RUNTIME_DIR/Kestrelon when the variable names an absolute folder.
    // Not a folder under the shared temporary folder: there another user
    // could make it, or a link by its name, first.
    static std::vector<std::filesystem::path> standardFolders();

    // File arguments, as the bytes the system gave them, as this program
    // keeps paths: absolute (against the current folder) and lexically
    // normal, byte for byte. Empty arguments are dropped; so is every
    // argument that is not a file on this computer (a URL of another scheme,
    // a "file:" URL of another computer), which goes into `notLocal` when given.
    static std::vector<std::filesystem::path> openedPaths(const QByteArrayList& arguments,
                                                          QByteArrayList* notLocal = nullptr);
    // One argument: a path, or a "file:" URL of a file on this computer (an
    // empty host or "localhost" in any case: "file:///x/A%20001.mov",
    // "file://localhost/x", "file:/x"), decoded; none for a "file:" URL of
    // another computer and for a URL of any other scheme ("smb://host/x",
    // "sftp://host/x", "trash:/x").
    static std::optional<std::filesystem::path> openedPath(const QByteArray& argument);
    // For the user, on standard error, about one argument that was left out:
    // "smb://host/x is not a file on this computer, so Kestrelon cannot open it."
    static QString notLocalText(const QByteArray& argument);
    // For the running program's log, once, when it could listen nowhere.
    static QString unreachableText();

    // The folder of the lock: before start(), the first candidate; after
    // it, the one in use (or the last tried when none could be used).
    const std::filesystem::path& folder() const { return folder_; }
    bool isListening() const;

    // Called before each lock of a lock file, with its path: a result other
    // than 0 fails that lock with that errno, as a file system that takes no
    // locks does. An empty function ends it.
    static void setLockHookForTesting(std::function<int(const std::filesystem::path& lockFile)> hook);

signals:
    // In the first program, once per later start, with that start's files in
    // their order. An empty list is a start without files: show the window.
    void filesOpened(const std::vector<std::filesystem::path>& files);

private:
    // Opens the lock of folder_ and takes it when free; empty when this
    // start or another program can hold it, else why no one can: "cannot
    // hold the lock (Permission denied)".
    QString openLock();
    bool takeLock();
    // In the lock's folder, else in the first later one where a socket can be made.
    bool listen();
    // The sockets a later start tries, in order.
    std::vector<std::filesystem::path> listenerFiles() const;
    // Whether the program that holds the lock could listen in any place this
    // start looks at, now or once it has made the folder.
    bool couldBeListening() const;
    Failure handOver(const std::vector<std::filesystem::path>& files,
                     std::chrono::steady_clock::time_point deadline);
    void receive(QLocalSocket* socket);

    std::vector<std::filesystem::path> candidates_;
    std::filesystem::path folder_;
    std::size_t place_ = 0; // folder_'s index in candidates_
    int lockDescriptor_ = -1;
    bool locked_ = false; // lockDescriptor_ holds the lock
    LocalListener* listener_ = nullptr;
    Failure failure_ = Failure::none;
    // With noPrivateFolder, each folder tried and what is wrong with it: "is a link".
    std::vector<std::pair<std::filesystem::path, QString>> folderProblems_;
    bool hadFiles_ = false;
    std::chrono::milliseconds patience_{0};
};

} // namespace kn
