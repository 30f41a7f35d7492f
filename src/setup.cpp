#include "setup.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "api/nas_session.h"
#include "api/server_session.h"
#include "core/identity.h"
#include "core/log.h"
#include "db/database.h"
#include "db/migrate.h"
#include "secrets/secret_store.h"

namespace palvoria {
namespace {

std::string os_error_text(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

bool is_dir(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Returns 0 or the errno of the failure.
int make_dirs(const std::filesystem::path& p) {
    if (p.empty() || p == p.root_path()) return 0;
    if (::mkdir(p.c_str(), 0777) == 0) return 0;
    int err = errno;
    if (err == ENOENT) {
        if (int parent_err = make_dirs(p.parent_path()); parent_err != 0) return parent_err;
        if (::mkdir(p.c_str(), 0777) == 0) return 0;
        err = errno;
    }
    return is_dir(p) ? 0 : err;
}

std::optional<std::string> passwd_home_dir() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !pw.pw_dir) {
        return std::nullopt;
    }
    return std::string(pw.pw_dir);
}

// Every instance holds the lock file for its whole life: shared while it runs,
// exclusive only for a moment at start. Getting it exclusively proves that no
// other instance is alive, so no bulk run marked 'running' can still be live.
class InstanceLock {
public:
    explicit InstanceLock(const std::filesystem::path& dir) {
        auto path = dir / std::string(kInstanceLockFileName);
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            log_write(LogLevel::Warn, kLogTargetRoot, "a példányzár nem nyitható meg",
                      {{"path", log_quote(path.string())}, {"error", log_quote(os_error_text(errno))}});
            return;
        }
        alone_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
        // Not alone: count as alive at once (this waits while another instance
        // is in its own exclusive moment).
        if (!alone_) lock_shared();
    }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock() {
        if (fd_ >= 0) ::close(fd_);
    }

    bool alone() const { return alone_; }

    // From here on the lock is held until the process ends (close-on-exec, so
    // a restart lets it go).
    void keep_shared() {
        if (fd_ < 0) return;
        if (alone_) lock_shared();
        static std::vector<int> held;
        held.push_back(std::exchange(fd_, -1));
    }

private:
    void lock_shared() {
        while (::flock(fd_, LOCK_SH) != 0 && errno == EINTR) {
        }
    }

    int fd_ = -1;
    bool alone_ = false;
};

Result<std::int64_t> mark_stale_runs_interrupted(Database& db) {
    return db.execute("UPDATE bulk_runs SET status = 'interrupted' WHERE status = 'running'");
}

}  // namespace

std::optional<std::filesystem::path> resolve_data_dir(const char* xdg_data_home, const char* home,
                                                      const char* passwd_home) {
    std::filesystem::path base;
    if (xdg_data_home && xdg_data_home[0] == '/') {
        base = xdg_data_home;
    } else if (home && home[0] != '\0') {
        base = std::filesystem::path(home) / ".local/share";
    } else if (passwd_home && passwd_home[0] != '\0') {
        base = std::filesystem::path(passwd_home) / ".local/share";
    } else {
        return std::nullopt;
    }
    return base / std::string(kAppIdentifier);
}

Result<void> create_data_dir(const std::filesystem::path& dir) {
    if (int err = make_dirs(dir); err != 0) return AppError::DataDirUnavailable(os_error_text(err));
    return ok();
}

Result<std::shared_ptr<AppState>> setup_app() {
    auto passwd_home = passwd_home_dir();
    auto dir = resolve_data_dir(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"),
                                passwd_home ? passwd_home->c_str() : nullptr);
    if (!dir) return AppError::DataDirUnavailable("unknown path");
    PALVORIA_CHECK(create_data_dir(*dir));

    InstanceLock instance(*dir);
    auto db_path = *dir / std::string(kDatabaseFileName);
    PALVORIA_TRY(Database db, migrate_db(db_path.string()));
    log_write(LogLevel::Info, kLogTargetRoot, "adatbázis megnyitva",
              {{"path", log_quote(db_path.string())}});

    if (instance.alone()) {
        PALVORIA_TRY(std::int64_t stale, mark_stale_runs_interrupted(db));
        if (stale != 0) {
            log_write(LogLevel::Info, kLogTargetRoot, "megszakadt bulk-futások interrupted-re zárva",
                      {{"stale", std::to_string(stale)}});
        }
    } else {
        log_write(LogLevel::Debug, kLogTargetRoot,
                  "egy másik példány is fut: a futó bulk-futások érintetlenek maradnak");
    }
    instance.keep_shared();

    auto state = std::make_shared<AppState>();
    state->db = std::make_shared<PoisonableMutex<Database>>(std::move(db));
    state->secrets = std::make_shared<SecretServiceStore>();
    state->server_session = std::make_shared<SessionSlot<ServerSession>>();
    state->nas_session = std::make_shared<SessionSlot<NasSession>>();
    state->bulk_gate = std::make_shared<std::mutex>();
    return state;
}

}  // namespace palvoria
