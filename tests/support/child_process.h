#pragma once
// Running a child process with a changed environment and capturing its output.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace palvoria::test {

struct ChildResult {
    int exit_code = -1;  // -1 when it ended by a signal or was killed on timeout
    bool timed_out = false;
    std::string out;
    std::string err;
};

// Changes to the inherited environment: a value sets, none unsets.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Runs argv[0] (a path) and waits for it, at most `timeout_seconds`, after
// which it is killed by its process id.
ChildResult run_child(const std::vector<std::string>& argv, const EnvChanges& env,
                      int timeout_seconds = 120);

// A started child whose standard input stays open until close_stdin().
class RunningChild {
public:
    RunningChild(const std::vector<std::string>& argv, const EnvChanges& env);
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;
    ~RunningChild();

    // Reads standard error until `line` appears (false on end or timeout).
    bool wait_for_stderr_line(const std::string& line, int timeout_seconds = 60);
    // Closes standard input and waits for the exit.
    ChildResult finish(int timeout_seconds = 60);

private:
    int pid_ = -1;
    int stdin_fd_ = -1;
    int stdout_fd_ = -1;
    int stderr_fd_ = -1;
    std::string err_seen_;
};

// A fresh directory under the temp directory, removed with its content.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace palvoria::test
