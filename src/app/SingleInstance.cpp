#include "app/SingleInstance.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QLocalSocket>
#include <QLoggingCategory>

#include "app/LocalListener.h"
#include "core/io/AppPaths.h"
#include "core/io/FileUrl.h"

Q_LOGGING_CATEGORY(lcInstance, "kn.instance")

namespace kn {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

QString localText(const fs::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Missing folders above the private one are made for this user alone, as the
// XDG rules ask of a missing cache folder; those that exist are left as they are.
void makeMissingParents(const fs::path& folder)
{
    fs::path at;
    for (const fs::path& part : folder) {
        at /= part;
        if (at != at.root_path())
            ::mkdir(at.c_str(), 0700);
    }
}

// The folder must be a real folder (not a link) of this user that nobody else
// may enter: then only this user can reach the lock and the socket in it.
// Empty when it is (made so when missing or open to others), else what is
// wrong with it: "is a link".
QString privateFolderProblem(const fs::path& folder)
{
    makeMissingParents(folder.parent_path());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        const int error = errno;
        return QStringLiteral("cannot be made (%1)").arg(systemError(error));
    }
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        const int error = errno;
        struct stat info {};
        if (::lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
            return QStringLiteral("is a link");
        if (error == ENOTDIR)
            return QStringLiteral("is not a folder");
        return QStringLiteral("cannot be opened (%1)").arg(systemError(error));
    }
    struct stat info {};
    QString problem;
    if (::fstat(descriptor, &info) != 0) {
        const int error = errno;
        problem = QStringLiteral("cannot be read (%1)").arg(systemError(error));
    } else if (!S_ISDIR(info.st_mode)) {
        problem = QStringLiteral("is not a folder");
    } else if (info.st_uid != ::geteuid()) {
        problem = QStringLiteral("belongs to another user");
    } else if ((info.st_mode & 077) != 0 && ::fchmod(descriptor, 0700) != 0) {
        problem = QStringLiteral("may be entered by other users and cannot be made private");
    }
    ::close(descriptor);
    return problem;
}

// Looked at only, for a later place where the running program may listen: a
// socket in a folder that is not this user's alone may be anyone's.
bool isPrivateFolder(const fs::path& folder)
{
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat info {};
    const bool isPrivate = ::fstat(descriptor, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
                           (info.st_mode & 077) == 0;
    ::close(descriptor);
    return isPrivate;
}

// Looked at only, for a later place: whether the running program, a process
// of this user, could have it as a private folder, now or once it has made
// it (privateFolderProblem). Never a link, a file or another user's folder,
// nor one below a file or out of this user's reach; a missing folder it may
// yet make, and one open to others it makes private.
bool couldBePrivateFolder(const fs::path& folder)
{
    struct stat info {};
    if (::lstat(folder.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
    return errno == ENOENT;
}

fs::path socketFile(const fs::path& folder)
{
    return folder / "instance.socket";
}

// Names that tell a URL of a scheme other than "file:" from a file's name:
// letters, digits, "+", "-" and "." after a first letter, then ":/".
bool startsWithOtherScheme(std::string_view argument)
{
    const std::size_t colon = argument.find(':');
    if (colon == 0 || colon == std::string_view::npos || argument.substr(colon, 2) != ":/")
        return false;
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isLetter(argument[0]))
        return false;
    return std::all_of(argument.begin() + 1, argument.begin() + static_cast<std::ptrdiff_t>(colon), [&](char c) {
        return isLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    });
}

std::mutex& lockHookMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::function<int(const fs::path&)>& lockHook()
{
    static std::function<int(const fs::path&)> hook;
    return hook;
}

// Takes the lock of `file`, open as `descriptor`, when no one holds it; through the test seam.
int lockExclusive(int descriptor, const fs::path& file)
{
    std::function<int(const fs::path&)> hook;
    {
        const std::lock_guard lock(lockHookMutex());
        hook = lockHook();
    }
    if (hook) {
        if (const int error = hook(file); error != 0) {
            errno = error;
            return -1;
        }
    }
    return ::flock(descriptor, LOCK_EX | LOCK_NB);
}

} // namespace

SingleInstance::SingleInstance(QObject* parent)
    : SingleInstance(standardFolders(), parent)
{
}

SingleInstance::SingleInstance(fs::path folder, QObject* parent)
    : SingleInstance(std::vector<fs::path>{std::move(folder)}, parent)
{
}

SingleInstance::SingleInstance(std::vector<fs::path> folders, QObject* parent)
    : QObject(parent)
    , candidates_(std::move(folders))
{
    if (!candidates_.empty())
        folder_ = candidates_.front();
}

SingleInstance::~SingleInstance()
{
    // The socket goes first (with its file), then the lock. The lock file
    // itself stays: removing it would let a starting program lock a file
    // that the next one no longer sees.
    delete std::exchange(listener_, nullptr);
    if (lockDescriptor_ >= 0)
        ::close(lockDescriptor_);
}

std::vector<fs::path> SingleInstance::standardFolders()
{
    // The cache folder first, whether or not this start was given a runtime
    // folder: a start from a desktop session and one from a shell without
    // the variable must find the same lock. It lies inside the user's own
    // home, where no other user can make it first.
    std::vector<fs::path> folders{AppPaths::userCacheFolder() / "Kestrelon"};
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && fs::path(runtime).is_absolute())
        folders.push_back(fs::path(runtime) / "Kestrelon");
    return folders;
}

std::vector<fs::path> SingleInstance::openedPaths(const QByteArrayList& arguments, QByteArrayList* notLocal)
{
    std::vector<fs::path> paths;
    for (const QByteArray& argument : arguments) {
        if (argument.isEmpty())
            continue;
        const std::optional<fs::path> path = openedPath(argument);
        if (!path) {
            // The caller that asks for them tells the user; else the log does.
            if (notLocal)
                *notLocal << argument;
            else
                qCWarning(lcInstance, "Left out %s: not a file on this computer",
                          qUtf8Printable(QFile::decodeName(argument)));
            continue;
        }
        paths.push_back(*path);
    }
    return paths;
}

std::optional<fs::path> SingleInstance::openedPath(const QByteArray& argument)
{
    // Some launchers pass "file:" URLs even for local files. The scheme's
    // letters may be of either case, and so may the host's; "file:/x" is the
    // short form of "file:///x".
    if (argument.size() >= 5 && qstrnicmp(argument.constData(), "file:", 5) == 0) {
        std::string url = argument.mid(5).toStdString();
        if (url.starts_with('/') && !url.starts_with("//"))
            url.insert(0, "//");
        return pathFromFileUrl("file:" + url);
    }
    // A URL of any other scheme names something elsewhere ("smb://host/x",
    // "sftp://host/x", "trash:/x"); taken as a path it would name a file of
    // the current folder that is not what was meant.
    if (startsWithOtherScheme(std::string_view(argument.constData(), static_cast<std::size_t>(argument.size()))))
        return std::nullopt;
    return normalPath(argument.toStdString());
}

QString SingleInstance::notLocalText(const QByteArray& argument)
{
    return QStringLiteral("%1 is not a file on this computer, so Kestrelon cannot open it.")
        .arg(QFile::decodeName(argument));
}

QString SingleInstance::unreachableText()
{
    return QStringLiteral("Files opened from the file manager while Kestrelon runs cannot reach it (no place for its "
                          "socket could be made), so they will not be opened. Add them from its window.");
}

bool SingleInstance::isListening() const
{
    return listener_ && listener_->isListening();
}

SingleInstance::Role SingleInstance::start(const std::vector<fs::path>& files, std::chrono::milliseconds patience)
{
    const Clock::time_point deadline = Clock::now() + patience;
    patience_ = patience;
    std::vector<fs::path> paths;
    for (const fs::path& file : files)
        if (!file.empty())
            paths.push_back(normalPath(file));
    hadFiles_ = !paths.empty();
    // The first place that can be used: a start is not refused for want of
    // one place while another will do. A place can be used when its folder
    // is private and its lock can be held there, by this start or by a
    // program that runs already; where no lock can be held at all (a folder
    // this user may not write in, a read-only file system, a lock file left
    // by another user's start) no program can ever run, so the next place is
    // tried, as it is for a folder that cannot be made.
    folderProblems_.clear();
    bool placed = false;
    for (place_ = 0; place_ < candidates_.size(); ++place_) {
        const fs::path& candidate = candidates_[place_];
        folder_ = candidate;
        QString problem = privateFolderProblem(candidate);
        if (problem.isEmpty())
            problem = openLock();
        if (problem.isEmpty()) {
            placed = true;
            break;
        }
        qCWarning(lcInstance, "No private folder for the running program: %s %s", candidate.c_str(),
                  qUtf8Printable(problem));
        folderProblems_.emplace_back(candidate, problem);
    }
    if (!placed) {
        failure_ = Failure::noPrivateFolder;
        return Role::unavailable;
    }
    for (;;) {
        if (takeLock()) {
            // Holding the lock is what keeps a second program from running;
            // one that can listen nowhere still runs, and later starts give up.
            if (!listen())
                qCWarning(lcInstance, "Files opened by a later start cannot be handed to this one");
            return Role::first;
        }
        // Waiting for a program that can never be reached would only hold up
        // the user (a start from the file manager shows nothing meanwhile).
        if (!couldBeListening()) {
            failure_ = Failure::nowhereToListen;
            return Role::unavailable;
        }
        const Failure outcome = handOver(paths, deadline);
        if (outcome == Failure::none)
            return Role::handedOver;
        // Without the confirmation nothing was taken, so trying again is safe.
        if (Clock::now() >= deadline || outcome == Failure::noAnswer) {
            failure_ = outcome;
            return Role::unavailable;
        }
        // The first program is starting (locked, not listening yet), ending,
        // or listens nowhere: only the last outlasts the patience.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

QString SingleInstance::failureText() const
{
    const QString seconds = QString::number(std::chrono::duration<double>(patience_).count(), 'g', 3);
    switch (failure_) {
    case Failure::none:
        return {};
    case Failure::noPrivateFolder: {
        if (folderProblems_.size() == 1)
            return QStringLiteral("Kestrelon cannot start: only one copy of it may run for a user, and the folder "
                                  "that makes sure of that, %1, %2.")
                .arg(localText(folderProblems_.front().first), folderProblems_.front().second);
        QStringList each;
        for (const auto& [folder, problem] : folderProblems_)
            each << localText(folder) + QStringLiteral(" ") + problem;
        return QStringLiteral("Kestrelon cannot start: only one copy of it may run for a user, and no folder that "
                              "makes sure of that can be used: %1.")
            .arg(each.join(QStringLiteral("; ")));
    }
    case Failure::noListener:
    case Failure::nowhereToListen:
        // It waited the whole patience, or knew it need not: the program is
        // not starting up, and trying again will not reach it either.
        return hadFiles_ ? QStringLiteral("Kestrelon is already running but a later start cannot reach it, so these "
                                          "files were not opened. Add them from its window.")
                         : QStringLiteral("Kestrelon is already running but a later start cannot reach it to show its "
                                          "window.");
    case Failure::noAnswer:
        return hadFiles_ ? QStringLiteral("Kestrelon is already running but was too busy to take these files within "
                                          "%1 s, so they were not opened. Try again when it is free.")
                               .arg(seconds)
                         : QStringLiteral("Kestrelon is already running but was too busy to answer within %1 s.")
                               .arg(seconds);
    case Failure::brokenOff:
        return hadFiles_ ? QStringLiteral("Kestrelon is already running but broke off taking these files, so they "
                                          "were not opened. Try again in a moment.")
                         : QStringLiteral("Kestrelon is already running but broke off the request to show its "
                                          "window.");
    }
    return {};
}

QString SingleInstance::openLock()
{
    const fs::path path = folder_ / "instance.lock";
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        const int error = errno;
        return QStringLiteral("cannot hold the lock (%1)").arg(systemError(error));
    }
    // An flock belongs to this open file, so it goes when the process does.
    if (lockExclusive(descriptor, path) == 0) {
        locked_ = true;
    } else if (errno != EWOULDBLOCK) {
        // Not held by anyone: the file system takes no locks.
        const int error = errno;
        ::close(descriptor);
        return QStringLiteral("cannot hold the lock (%1)").arg(systemError(error));
    }
    // Held by another program: the one to hand the files to.
    lockDescriptor_ = descriptor;
    return {};
}

bool SingleInstance::takeLock()
{
    if (!locked_)
        locked_ = lockExclusive(lockDescriptor_, folder_ / "instance.lock") == 0;
    return locked_;
}

void SingleInstance::setLockHookForTesting(std::function<int(const fs::path& lockFile)> hook)
{
    const std::lock_guard lock(lockHookMutex());
    lockHook() = std::move(hook);
}

std::vector<fs::path> SingleInstance::listenerFiles() const
{
    // Where the running program listens: beside its lock, or in the first
    // later place where it could make a socket. A later place is asked only
    // when it is private: a socket anywhere else may be anyone's.
    std::vector<fs::path> files;
    for (std::size_t at = place_; at < candidates_.size(); ++at)
        if (at == place_ || isPrivateFolder(candidates_[at]))
            files.push_back(socketFile(candidates_[at]));
    return files;
}

bool SingleInstance::couldBeListening() const
{
    for (std::size_t at = place_; at < candidates_.size(); ++at)
        if (LocalListener::fitsSocketName(socketFile(candidates_[at])) &&
            (at == place_ || couldBePrivateFolder(candidates_[at])))
            return true;
    return false;
}

bool SingleInstance::listen()
{
    // The lock stays where it is; only the socket goes on to a later place,
    // where a later start looks for it in the same order.
    for (std::size_t at = place_; at < candidates_.size(); ++at) {
        const fs::path& folder = candidates_[at];
        if (at != place_) {
            if (const QString problem = privateFolderProblem(folder); !problem.isEmpty()) {
                qCWarning(lcInstance, "Cannot listen in %s: it %s", folder.c_str(), qUtf8Printable(problem));
                continue;
            }
        }
        // Whoever holds the lock is the only listener, so a socket file here
        // was left by a first program that crashed: the listener replaces it.
        const fs::path file = socketFile(folder);
        auto* listener = new LocalListener(this);
        if (!listener->listen(file)) {
            qCWarning(lcInstance, "Cannot listen at %s: %s", file.c_str(), qUtf8Printable(listener->errorString()));
            delete listener;
            continue;
        }
        listener_ = listener;
        connect(listener_, &LocalListener::connectionTaken, this, [this](QLocalSocket* socket) { receive(socket); });
        return true;
    }
    return false;
}

} // namespace kn
