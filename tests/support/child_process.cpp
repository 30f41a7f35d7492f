/*
 * Starts test programs through posix_spawn with an edited copy of this process's environment and
 * collects what they write. spawn ties pipe ends to the child's standard streams, pump drains the
 * read ends with poll until end of file, a stop test or a deadline, and wait_exit reaps the child,
 * killing it once the deadline has passed. run_child does all three in one call. RunningChild
 * keeps the pipe ends in its fields, so a test can first wait for a stderr line and later call
 * finish, which closes stdin and collects the rest. ScratchDir gives a test its own temporary
 * directory.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <stdexcept>

extern char** environ;

namespace palvoria::test {
namespace {

using Clock = std::chrono::steady_clock;

// Builds NAME=value strings sorted by name through the map. Later changes override earlier values,
// an unset change erases the name, and environ entries without '=' are dropped.
std::vector<std::string> build_env(const EnvChanges& changes) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        auto eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : changes) {
        if (value) {
            env[name] = *value;
        } else {
            env.erase(name);
        }
    }
    std::vector<std::string> out;
    for (const auto& [k, v] : env) out.push_back(k + "=" + v);
    return out;
}

// The pointers point into v's strings, so v must outlive the result and stay unchanged. The final
// null is the terminator that posix_spawn's argument and environment arrays need.
std::vector<char*> pointers(std::vector<std::string>& v) {
    std::vector<char*> out;
    for (auto& s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// O_CLOEXEC keeps stray pipe ends out of the child, and the dup2 actions in spawn still give it
// descriptors 0 to 2. A leaked write end would keep the parent's reads from ever seeing end of
// file.
void make_pipe(int fds[2]) {
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
}

// Starts the child with the given pipe ends as its stdin/stdout/stderr.
int spawn(const std::vector<std::string>& argv, const EnvChanges& changes, int in, int out, int err) {
    // Copied because pointers needs writable strings.
    std::vector<std::string> args = argv;
    auto env = build_env(changes);
    auto argp = pointers(args);
    auto envp = pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    pid_t pid = -1;
    // argp[0] is used as a path as it stands, with no PATH search. posix_spawn returns its error
    // number rather than setting errno.
    int rc = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("posix_spawn failed for " + argv[0]);
    return pid;
}

// Reads the open descriptors into their strings until all reach end of file,
// `stop` says so, or the deadline passes. False on timeout.
template <class Stop>
bool pump(std::vector<std::pair<int*, std::string*>> streams, Clock::time_point deadline, Stop stop) {
    char buffer[65536];
    for (;;) {
        // stop is checked before each wait, so a condition already met by earlier output returns
        // at once without reading more.
        if (stop()) return true;
        std::vector<pollfd> fds;
        for (auto& [fd, _] : streams) {
            if (*fd >= 0) fds.push_back({*fd, POLLIN, 0});
        }
        if (fds.empty()) return true;
        // The time left is in milliseconds. poll waits at most one second of it, so the deadline
        // and stop are checked again at least that often, and a poll error or a quiet second just
        // loops back.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        int n = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left, 1000)));
        if (n <= 0) continue;
        for (auto& p : fds) {
            // POLLHUP and POLLERR also lead to a read, which then returns 0 or fails and so closes
            // the descriptor.
            if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            for (auto& [fd, text] : streams) {
                if (*fd != p.fd) continue;
                ssize_t got = ::read(*fd, buffer, sizeof buffer);
                // A finished stream is marked with -1 through the pointer, which also updates the
                // caller's variable. A read interrupted by a signal leaves the descriptor open for
                // the next round.
                if (got > 0) {
                    text->append(buffer, static_cast<std::size_t>(got));
                } else if (got == 0 || errno != EINTR) {
                    ::close(*fd);
                    *fd = -1;
                }
            }
        }
    }
}

int wait_exit(int pid, Clock::time_point deadline, bool& timed_out) {
    int status = 0;
    for (;;) {
        // Checked every 10 ms. Once the deadline has passed, the child is killed and reaped with a
        // blocking wait, and -1 marks the time-out.
        int r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            timed_out = true;
            return -1;
        }
        ::usleep(10000);
    }
    // -1 also stands for an end by signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ChildResult run_child(const std::vector<std::string>& argv, const EnvChanges& env, int timeout_seconds) {
    int out[2], err[2];
    make_pipe(out);
    make_pipe(err);
    int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // The parent's copies of /dev/null and of the write ends are closed right after the spawn. End
    // of file then arrives as soon as the child stops holding them.
    int pid = spawn(argv, env, null_in, out[1], err[1]);
    ::close(null_in);
    ::close(out[1]);
    ::close(err[1]);
    ChildResult result;
    auto deadline = Clock::now() + std::chrono::seconds(timeout_seconds);
    // The stop test never fires, so this reads until both streams end or the deadline passes.
    bool finished = pump({{&out[0], &result.out}, {&err[0], &result.err}}, deadline, [] { return false; });
    if (!finished) ::kill(pid, SIGKILL);
    for (int fd : {out[0], err[0]}) {
        if (fd >= 0) ::close(fd);
    }
    // After a pump time-out the deadline has already passed, so wait_exit reaps the killed child
    // at once and reports a time-out as well.
    result.exit_code = wait_exit(pid, deadline, result.timed_out);
    result.timed_out = result.timed_out || !finished;
    return result;
}

RunningChild::RunningChild(const std::vector<std::string>& argv, const EnvChanges& env) {
    int in[2], out[2], err[2];
    make_pipe(in);
    make_pipe(out);
    make_pipe(err);
    pid_ = spawn(argv, env, in[0], out[1], err[1]);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // Only the parent's ends are kept: the write end of stdin and the read ends of stdout and
    // stderr.
    stdin_fd_ = in[1];
    stdout_fd_ = out[0];
    stderr_fd_ = err[0];
}

RunningChild::~RunningChild() {
    // A child not yet collected by finish is killed and reaped here.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {stdin_fd_, stdout_fd_, stderr_fd_}) {
        if (fd >= 0) ::close(fd);
    }
}

bool RunningChild::wait_for_stderr_line(const std::string& line, int timeout_seconds) {
    auto deadline = Clock::now() + std::chrono::seconds(timeout_seconds);
    // The text must be followed by a newline, so it counts only once that newline has arrived.
    // err_seen_ keeps everything read, across calls.
    auto seen = [&] { return err_seen_.find(line + "\n") != std::string::npos; };
    pump({{&stderr_fd_, &err_seen_}}, deadline, seen);
    return seen();
}

// Closing stdin first lets a child that reads until end of input finish.
ChildResult RunningChild::finish(int timeout_seconds) {
    ::close(stdin_fd_);
    stdin_fd_ = -1;
    ChildResult result;
    // Starts from the stderr already read by wait_for_stderr_line, so that output is kept.
    result.err = err_seen_;
    auto deadline = Clock::now() + std::chrono::seconds(timeout_seconds);
    bool finished = pump({{&stdout_fd_, &result.out}, {&stderr_fd_, &result.err}}, deadline,
                         [] { return false; });
    if (!finished) ::kill(pid_, SIGKILL);
    result.exit_code = wait_exit(pid_, deadline, result.timed_out);
    result.timed_out = result.timed_out || !finished;
    // Marks the child as reaped so the destructor neither kills nor waits again.
    pid_ = -1;
    return result;
}

ScratchDir::ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "palvoria-test.XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place and creates the directory with owner-only access.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // Make read-only directories made by a test removable again.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // owner_all is added rather than set, so other permission bits stay. Errors are collected
        // in ec instead of being thrown.
        if (it->is_directory(ec)) std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
}

}  // namespace palvoria::test
