/*
 * Finishes replacing a file. settle checks that the temporary name still refers to the open
 * descriptor, copies an existing target's mode bits and flushes. replace_with_temp then closes,
 * renames, and on any failure unlinks the temporary name.
 */
#include "core/file_replace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace palvoria {

namespace {

int settle(int fd, const std::filesystem::path& temp, const std::filesystem::path& target) {
    struct stat created {};
    struct stat named {};
    if (::fstat(fd, &created) != 0) return errno;
    // lstat does not follow links, so a name swapped for a symlink fails the regular-file test and
    // gives ESTALE.
    if (::lstat(temp.c_str(), &named) != 0) return errno;
    if (!S_ISREG(named.st_mode) || named.st_dev != created.st_dev || named.st_ino != created.st_ino)
        return ESTALE;
    struct stat old {};
    // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type.
    if (::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
        ::fchmod(fd, old.st_mode & 07777) != 0)
        return errno;
    if (::fsync(fd) != 0) return errno;
    return 0;
}

}  // namespace

int replace_with_temp(int fd, const std::filesystem::path& temp, const std::filesystem::path& target) {
    int err = settle(fd, temp, target);
    // The descriptor is closed on every path; a close error is reported only when nothing failed
    // before it.
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && std::rename(temp.c_str(), target.c_str()) != 0) err = errno;
    if (err != 0) ::unlink(temp.c_str());
    return err;
}

}  // namespace palvoria
