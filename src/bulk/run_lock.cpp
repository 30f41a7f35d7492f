/*
 * Manages the cross-instance bulk run lock. run_lock_path puts the file beside the database;
 * RunLock::take opens it and tries a non-blocking whole-file write lock on its open file
 * description. run_lock_held asks the kernel whether a conflicting lock exists without taking one.
 * The descriptor held by RunLock keeps the lock until the destructor closes it.
 */
#include "bulk/run_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace palvoria::bulk {
namespace {

AppError lock_error(const std::filesystem::path& path, int err) {
    return AppError::Other(fmt::format("a bulk-futás zárfájlja nem használható: {}: {} (os error {})", path.string(),
                                       std::strerror(err), err));
}

Result<int> open_lock_file(const std::filesystem::path& path) {
    // O_CLOEXEC keeps the descriptor, and with it the lock, out of child processes; O_CREAT with
    // mode 0600 lets the first run create the file.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return lock_error(path, errno);
    return fd;
}

struct flock whole_file(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    // A length of 0 runs from offset 0 to the end of the file however it grows, so the lock covers
    // the whole file.
    lock.l_len = 0;
    return lock;
}

}  // namespace

std::optional<std::filesystem::path> run_lock_path(const std::string& db_path) {
    if (db_path.empty() || db_path == ":memory:" || db_path.starts_with("file:")) return std::nullopt;
    return std::filesystem::path(db_path).parent_path() / std::string(kRunLockFileName);
}

RunLock::~RunLock() {
    if (fd_ >= 0) ::close(fd_);
}

Result<bool> RunLock::take(const std::filesystem::path& path) {
    PALVORIA_TRY(fd_, open_lock_file(path));
    for (;;) {
        struct flock lock = whole_file(F_WRLCK);
        // F_OFD_SETLK never waits: a lock held elsewhere fails at once with EAGAIN or EACCES,
        // reported as false; EINTR is retried.
        if (::fcntl(fd_, F_OFD_SETLK, &lock) == 0) return true;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EACCES) return false;
        return lock_error(path, errno);
    }
}

Result<bool> run_lock_held(const std::filesystem::path& path) {
    PALVORIA_TRY(const int fd, open_lock_file(path));
    struct flock lock = whole_file(F_WRLCK);
    const int rc = ::fcntl(fd, F_OFD_GETLK, &lock);
    // errno is saved before close(), which could overwrite it.
    const int err = errno;
    ::close(fd);
    if (rc != 0) return lock_error(path, err);
    // GETLK sets l_type to F_UNLCK when no lock would conflict, so any other value means a holder
    // exists.
    return lock.l_type != F_UNLCK;
}

}  // namespace palvoria::bulk
