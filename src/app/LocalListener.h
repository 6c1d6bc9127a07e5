#pragma once

#include <filesystem>

#include <QObject>
#include <QString>

class QLocalSocket;
class QSocketNotifier;
class QTimer;

namespace kn {

// A local socket at one path on which later starts of the program reach the
// running one, made to outlive any number of them at once.
//
// It takes at most kMaxTakenAtOnce connections at a time, so a burst of them
// (a script, a launcher that starts the program once per file) never uses up
// the descriptors the rest of the program needs to open media and write the
// undo journal. The others wait in the system's queue, and those beyond its
// length are refused by the system, as a busy program's are. A connection
// that cannot be taken (the program has no descriptor left) stays queued
// too: the listener says so once for the whole burst, pauses, and takes it
// when one of its own connections ends or shortly after. Nothing but its
// owner closes it.
//
// Main thread (the thread that made it) only.
class LocalListener : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxTakenAtOnce = 16;

    explicit LocalListener(QObject* parent = nullptr);
    // Closes the socket and removes its file.
    ~LocalListener() override;
    LocalListener(const LocalListener&) = delete;
    LocalListener& operator=(const LocalListener&) = delete;

    // Listens at `socketFile`, in place of any socket file there (one a
    // crashed program left: the caller makes sure no one else listens
    // there). Only this user may connect. False, with errorString(), when it
    // cannot: "File name too long". Call once.
    bool listen(const std::filesystem::path& socketFile);
    bool isListening() const { return descriptor_ >= 0; }
    QString errorString() const { return error_; }

    // Connections taken and not yet gone.
    int takenCount() const { return taken_; }
    // Whether connections wait in the system's queue to be taken (the
    // listener is full, or has no descriptor to spare for them).
    bool hasWaiting() const;

    // Whether a socket can have this path: its bytes, with an ending zero,
    // must fit a socket's name (108 bytes), which a long home folder's cache
    // folder may not.
    static bool fitsSocketName(const std::filesystem::path& socketFile);
    // A connection to the socket at `socketFile`, made at once or refused at
    // once (never waiting): its open descriptor, else -1 with errno
    // (ENAMETOOLONG for a path that fits no socket's name).
    static int connectTo(const std::filesystem::path& socketFile);

Q_SIGNALS:
    // A connection, open and readable, owned by this listener. Delete it
    // (deleteLater) when done with it: its place goes to the next one then.
    void connectionTaken(QLocalSocket* socket);

private:
    void takeWaiting();
    void pause();
    void resume();

    int descriptor_ = -1;
    std::filesystem::path file_;
    QString error_;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* retry_ = nullptr;
    int taken_ = 0;
    bool failing_ = false; // a connection could not be taken: said once, until none waits any more
};

} // namespace kn
