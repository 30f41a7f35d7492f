#pragma once
// The run lock: a file beside the database that a bulk run holds locked for
// its whole length, in whichever instance it runs. It is an open-file-
// description lock, so the kernel lets it go when the holder dies, and its
// state can be read without taking it: a run marked running in the journal
// whose lock nobody holds is no longer running anywhere.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace palvoria::bulk {

inline constexpr std::string_view kRunLockFileName = "bulk-run.lock";

// Beside the database file; none for a connection without a file of its own.
std::optional<std::filesystem::path> run_lock_path(const std::string& db_path);

// An exclusive lock on the run lock file, held while the object lives.
class RunLock {
public:
    RunLock() = default;
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;
    ~RunLock();

    // true when taken, false when a run (of any instance) holds it.
    Result<bool> take(const std::filesystem::path& path);

private:
    int fd_ = -1;
};

// Whether some run holds the lock now; taking nothing. The file is created
// (mode 0600) when missing.
Result<bool> run_lock_held(const std::filesystem::path& path);

}  // namespace palvoria::bulk
