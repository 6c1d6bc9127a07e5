#include "session/resolve/ResolveRunner.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <system_error>

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/StampError.h"
#include "core/Uuid.h"
#include "core/io/AtomicFile.h"
#include "core/text/Utf8.h"
#include "session/resolve/ResolveFailure.h"
#include "session/resolve/ResolveJob.h"
#include "session/resolve/ResolveScripts.h"

extern char** environ;

namespace kn::ResolveBridge {

namespace {

constexpr std::string_view kMarker = "DLMJSON ";
constexpr size_t kTailLength = 400; // characters of unreadable output shown to the user

bool isExecutableFile(const std::filesystem::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The last `count` characters (code points) of a well-formed UTF-8 text.
std::string_view lastCharacters(std::string_view text, size_t count)
{
    size_t start = text.size();
    for (size_t seen = 0; start > 0 && seen < count; ++seen) {
        --start;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
    }
    return text.substr(start);
}

// Removes a run folder with everything in it when the run ends, however it ends.
class RunFolder {
public:
    explicit RunFolder(std::filesystem::path path) : path_(std::move(path)) {}
    ~RunFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

} // namespace

// Starts python3 as a child in a process group of its own and reads the one
// pipe that holds its standard output and standard error while it runs. The
// reading ends when the child has ended (what it wrote is still read), or at
// a cancel, the time limit or the output limit; then whatever is left of the
// child's process group is killed and the child reaped.
class ChildProcess {
public:
    struct Limits {
        std::optional<std::chrono::milliseconds> time; // none: as long as it takes
        size_t output = 0;                             // bytes
    };

    static std::string runToEnd(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                RunControl* control, const Limits& limits)
    {
        int outPipe[2], errorPipe[2];
        if (::pipe2(outPipe, O_CLOEXEC) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe");
        Fd outRead(outPipe[0]), outWrite(outPipe[1]);
        if (::pipe2(errorPipe, O_CLOEXEC) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe");
        Fd errorRead(errorPipe[0]), errorWrite(errorPipe[1]);
        // Wakes the reader when the run is cancelled from another thread.
        Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (wake.get() < 0)
            throw std::system_error(errno, std::generic_category(), "eventfd");

        // Everything the child needs is made before fork: after it, in a
        // program with threads, only async-signal-safe calls are allowed.
        const std::string path = program.string();
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(path.c_str()));
        for (const auto& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const pid_t parent = ::getpid();

        const pid_t pid = ::fork();
        if (pid < 0)
            throw std::system_error(errno, std::generic_category(), path);
        if (pid == 0)
            startChild(path.c_str(), argv.data(), outPipe[1], errorPipe[1], parent);

        ::setpgid(pid, pid); // also done by the child; whichever runs first
        outWrite.reset();
        errorWrite.reset();
        int launchError = 0;
        ssize_t n;
        do {
            n = ::read(errorRead.get(), &launchError, sizeof launchError);
        } while (n < 0 && errno == EINTR);
        if (n == static_cast<ssize_t>(sizeof launchError)) {
            reap(pid);
            throw std::system_error(launchError, std::generic_category(), path);
        }
        errorRead.reset();

        bool cancelled = control && !control->attach(pid, wake.get());
        // Tells when the child has ended without reaping it, so that its id
        // stays ours until the group is killed; none on kernels before 5.3,
        // where the end is looked for every 100 ms instead.
        Fd ended(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
        const auto deadline = limits.time ? std::optional(std::chrono::steady_clock::now() + *limits.time)
                                          : std::nullopt;

        std::string output;
        bool outputOpen = true;
        Stop stop = cancelled ? Stop::cancelled : Stop::none;
        while (stop == Stop::none) {
            // A descriptor below 0 is passed over by poll.
            pollfd watched[3] = {{outputOpen ? outRead.get() : -1, POLLIN, 0},
                                 {wake.get(), POLLIN, 0},
                                 {ended.get(), POLLIN, 0}};
            int timeout = ended.get() < 0 ? 100 : -1;
            if (deadline) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
                timeout = std::min(timeout < 0 ? kLongestWait : timeout, std::max(0, clampedMs(left)));
            }
            if (::poll(watched, 3, timeout) < 0 && errno != EINTR)
                throw std::system_error(errno, std::generic_category(), "poll");
            if (watched[1].revents != 0) {
                stop = Stop::cancelled;
            } else if (deadline && std::chrono::steady_clock::now() >= *deadline) {
                stop = Stop::timedOut;
            } else if (watched[0].revents != 0) {
                if (!readSome(outRead.get(), output, limits.output)) {
                    if (output.size() > limits.output)
                        stop = Stop::tooMuch;
                    outputOpen = false; // the end of the output: now the child's own end
                }
            } else if (watched[2].revents != 0 || (ended.get() < 0 && hasEnded(pid))) {
                // Everything the child wrote is in the pipe by now; what it
                // left running may hold the pipe open, and is not waited for.
                if (outputOpen) {
                    ::fcntl(outRead.get(), F_SETFL, O_NONBLOCK);
                    while (readSome(outRead.get(), output, limits.output)) {
                    }
                }
                stop = output.size() > limits.output ? Stop::tooMuch : Stop::ended;
            }
        }
        // The group goes before the child is reaped and its id given up: the
        // id cannot belong to anyone else yet.
        ::kill(-pid, SIGKILL);
        if (control)
            control->detach();
        reap(pid);
        if (stop == Stop::cancelled || (control && control->isCancelled()))
            throw Cancelled();
        if (stop == Stop::timedOut)
            throw NoAnswer(*limits.time);
        if (stop == Stop::tooMuch)
            throw Failure::script("more than " + std::to_string(std::max<size_t>(limits.output >> 20, 1)) +
                                  " MB of output");
        return output;
    }

private:
    [[noreturn]] static void startChild(const char* path, char* const* argv, int out, int errorReport, pid_t parent)
    {
        ::setpgid(0, 0);
        // A program that dies without cancelling takes its python3 with it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        int input = ::open("/dev/null", O_RDONLY);
        if (input < 0 || ::dup2(input, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0)
            report(errorReport);
        // No other descriptor of the program reaches python3.
        ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
        ::execve(path, argv, environ);
        report(errorReport);
    }

    [[noreturn]] static void report(int errorReport)
    {
        int error = errno;
        ssize_t ignored = ::write(errorReport, &error, sizeof error);
        (void)ignored;
        ::_exit(127);
    }

    enum class Stop { none, ended, cancelled, timedOut, tooMuch };

    static constexpr int kLongestWait = 60'000; // ms; poll's timeout is an int

    static int clampedMs(std::chrono::milliseconds ms)
    {
        return static_cast<int>(std::min<std::chrono::milliseconds::rep>(ms.count(), kLongestWait));
    }

    // Appends what one read gives; false at the end of the output, when
    // nothing more is there right now (a non-blocking pipe), or once the
    // output has passed `limit` (by less than one read).
    static bool readSome(int fd, std::string& output, size_t limit)
    {
        char buffer[65536];
        ssize_t n;
        do {
            n = ::read(fd, buffer, sizeof buffer);
        } while (n < 0 && errno == EINTR);
        if (n <= 0)
            return false;
        output.append(buffer, static_cast<size_t>(n));
        return output.size() <= limit;
    }

    // Whether the child has ended, leaving it to be reaped.
    static bool hasEnded(pid_t pid)
    {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
    }

    static void reap(pid_t pid)
    {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
};

void RunControl::cancel()
{
    std::lock_guard guard(lock_);
    cancelled_ = true;
    if (child_ > 0)
        ::kill(-child_, SIGKILL);
    if (wake_ >= 0) {
        const uint64_t one = 1;
        ssize_t ignored = ::write(wake_, &one, sizeof one);
        (void)ignored;
    }
}

bool RunControl::isCancelled() const
{
    std::lock_guard guard(lock_);
    return cancelled_;
}

bool RunControl::attach(pid_t child, int wake)
{
    std::lock_guard guard(lock_);
    if (cancelled_)
        return false;
    child_ = child;
    wake_ = wake;
    return true;
}

void RunControl::detach()
{
    std::lock_guard guard(lock_);
    child_ = 0;
    wake_ = -1;
}

std::vector<std::filesystem::path> RunOptions::defaultPythonCandidates()
{
    return {"/usr/local/bin/python3", "/usr/bin/python3"};
}

std::optional<std::filesystem::path> findPython(const std::vector<std::filesystem::path>& candidates)
{
    for (const auto& candidate : candidates) {
        if (isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

void makePrivateFolder(const std::filesystem::path& path)
{
    if (::mkdir(path.c_str(), 0700) != 0)
        throw std::system_error(errno, std::generic_category(), path.string());
    // The umask may have taken bits away; exactly 0700 keeps the owner able to use it.
    if (::chmod(path.c_str(), 0700) != 0) {
        int error = errno;
        ::rmdir(path.c_str());
        throw std::system_error(error, std::generic_category(), path.string());
    }
}

namespace {

Json runScript(std::string_view mode, const Json& job, const RunOptions& options,
               std::optional<std::chrono::milliseconds> timeLimit)
{
    if (options.control && options.control->isCancelled())
        throw Cancelled();
    const auto python = findPython(options.pythonCandidates);
    if (!python)
        throw Failure::noPython();

    const std::filesystem::path parent =
        options.temporaryFolder.empty() ? std::filesystem::temp_directory_path() : options.temporaryFolder;
    const std::filesystem::path folderPath = parent / ("dlm-resolve-" + Uuid::random().description());
    makePrivateFolder(folderPath);
    RunFolder folder(folderPath);

    const std::filesystem::path script = folder.path() / "dlm_resolve.py";
    const std::filesystem::path jobFile = folder.path() / "job.json";
    writeFileAtomically(script, directScriptText());
    writeFileAtomically(jobFile, jobText(job, false));

    const std::string output =
        ChildProcess::runToEnd(*python, {"-I", script.string(), std::string(mode), jobFile.string()}, options.control,
                               {timeLimit, options.outputLimit});
    return parseOutput(text::repairUtf8(output));
}

} // namespace

Json run(std::string_view mode, const Json& job, const RunOptions& options)
{
    return runScript(mode, job, options, std::nullopt);
}

ProbeAnswer ProbeAnswer::fromResult(const Json& answer)
{
    ProbeAnswer probe;
    if (!answer.is_object())
        return probe;
    if (auto it = answer.find("project"); it != answer.end() && it->is_string())
        probe.project = it->get<std::string>();
    if (auto it = answer.find("timelines"); it != answer.end() && it->is_array()) {
        std::vector<std::string> names;
        bool allTexts = true;
        for (const Json& name : *it) {
            if (!name.is_string()) {
                allTexts = false;
                break;
            }
            names.push_back(name.get<std::string>());
        }
        if (allTexts)
            probe.timelines = std::move(names);
    }
    if (auto it = answer.find("fps"); it != answer.end() && it->is_string())
        probe.fps = it->get<std::string>();
    return probe;
}

ProbeAnswer probe(const RunOptions& options)
{
    return ProbeAnswer::fromResult(runScript("probe", Json::object(), options, options.probeTimeLimit));
}

Json parseOutput(std::string_view rawOutput)
{
    const std::string output = text::repairUtf8(rawOutput);
    std::string_view lastMarkerLine;
    size_t end = output.size();
    while (end > 0) {
        size_t start = output.rfind('\n', end - 1);
        start = start == std::string::npos ? 0 : start + 1;
        std::string_view line(output.data() + start, end - start);
        if (line.starts_with(kMarker)) {
            lastMarkerLine = line;
            break;
        }
        end = start == 0 ? 0 : start - 1;
    }
    if (!lastMarkerLine.empty()) {
        Json answer = Json::parse(lastMarkerLine.substr(kMarker.size()), nullptr, false);
        if (answer.is_object()) {
            if (auto error = answer.find("error"); error != answer.end() && error->is_string())
                throw Failure::fromScriptError(error->get<std::string>(), answer);
            return answer;
        }
    }
    const std::string_view trimmed = text::trimUnicode(output, text::trimWhitespace | text::trimNewlines);
    throw Failure::script(std::string(lastCharacters(trimmed, kTailLength)));
}

} // namespace kn::ResolveBridge
