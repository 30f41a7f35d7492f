/*
 * Replaces a file without ever exposing a partial one: the bytes go to a uniquely named hidden
 * temporary in the same directory, which is made executable, synced and closed, then renamed over
 * the target, after which the directory is synced. Fd closes descriptors on every early return,
 * and a scope guard unlinks the temporary unless the rename has succeeded.
 */
#include "updater/install.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace palvoria::updater {
namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes here so a close error can be reported; setting fd_ to -1 stops the destructor from
    // closing again.
    int release_and_close() {
        int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

AppError unwritable(const std::filesystem::path& path, std::string_view step, int error_number) {
    return AppError::LocalFileUnwritable(
        fmt::format("{} ({}: {})", path.string(), step, std::strerror(error_number)));
}

}  // namespace

Result<void> replace_executable(const std::filesystem::path& target, std::string_view bytes) {
    // The temporary must share the target's directory because rename works only within one
    // filesystem; a bare filename means the current directory.
    const auto directory = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    // For target "/opt/app/prog" the template is "/opt/app/.prog.update-XXXXXX"; mkostemp rewrites
    // the X's in place, so temp then holds the real name.
    std::string temp = (directory / ("." + target.filename().string() + ".update-XXXXXX")).string();

    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) return unwritable(target, "ideiglenes fájl", errno);
    bool keep_temp = false;
    // Holds references, so setting keep_temp after the rename stops the unlink of a name that now
    // belongs to the target.
    struct Cleanup {
        const std::string& path;
        bool& keep;
        ~Cleanup() {
            if (!keep) ::unlink(path.c_str());
        }
    } cleanup{temp, keep_temp};

    // write may take fewer bytes than asked, so the loop resumes at the new offset; EINTR is
    // retried.
    for (std::size_t written = 0; written < bytes.size();) {
        ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return unwritable(target, "írás", errno);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fchmod(fd.get(), 0755) != 0) return unwritable(target, "jogosultság", errno);
    if (::fsync(fd.get()) != 0) return unwritable(target, "lemezre írás", errno);
    if (fd.release_and_close() != 0) return unwritable(target, "lezárás", errno);

    if (::rename(temp.c_str(), target.c_str()) != 0) return unwritable(target, "csere", errno);
    keep_temp = true;

    // The rename itself must survive a crash too.
    Fd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A failed directory open or sync is ignored; the target has already been replaced by this
    // point.
    if (dir.get() >= 0) ::fsync(dir.get());
    return ok();
}

}  // namespace palvoria::updater
