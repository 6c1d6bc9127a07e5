/*
 * Starts child programs and gathers what they print, and reads and writes whole files for the
 * tests. run() does the process work: it spawns the child with both outputs on pipes, drains them
 * together and then reaps the child. runOrFail, haveTool and sha256 are built on it and differ in
 * what they make of the exit code and the output.
 */
#include "support/Process.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace kn::test {

ProcessResult run(const std::vector<std::string>& args)
{
    ProcessResult result;
    if (args.empty())
        return result;
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copies, so the child keeps 1 and 2 while the O_CLOEXEC pipe
    // ends vanish at exec.
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    // The parent's write ends must go as well: while one stays open, the pipe never reports end of
    // file and the loop below never finishes.
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (rc != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        result.err = "cannot start " + args[0];
        return result;
    }

    // Both pipes are polled together, since a child blocked on a full stderr pipe would never
    // finish the stdout being read.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    char buf[65536];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else {
                ::close(fds[i].fd);
                // poll skips negative descriptors, so the other pipe goes on alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by signal 9 gives 137, as in a shell.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string runOrFail(const std::vector<std::string>& args)
{
    ProcessResult r = run(args);
    if (r.exitCode != 0) {
        std::string line;
        for (const auto& a : args)
            line += a + " ";
        ADD_FAILURE() << "command failed (" << r.exitCode << "): " << line << "\n" << r.err;
    }
    return r.out;
}

bool haveTool(const std::string& name)
{
    // The name arrives as $0, so the shell never parses it as code.
    return run({"sh", "-c", "command -v \"$0\" >/dev/null", name}).exitCode == 0;
}

std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeAll(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string sha256(const std::filesystem::path& path)
{
    ProcessResult r = run({"sha256sum", path.string()});
    return r.out.substr(0, r.out.find(' '));
}

} // namespace kn::test
