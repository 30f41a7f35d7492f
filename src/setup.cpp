/*
 * Prepares everything the program needs before its first command: the per-user data directory, the
 * database file, abandoned bulk runs and the shared AppState. resolve_data_dir picks the path and
 * create_data_dir makes it owner-only. The database file is then created or narrowed to mode 0600,
 * and any journal siblings are narrowed, before migrate_db opens it. Only after the database opens
 * are abandoned runs closed and the state assembled around the moved database.
 */
#include "setup.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "api/nas_session.h"
#include "api/server_session.h"
#include "bulk/journal.h"
#include "core/identity.h"
#include "core/log.h"
#include "db/database.h"
#include "db/migrate.h"
#include "secrets/secret_store.h"

namespace palvoria {
namespace {

// For ENOENT on glibc this gives "No such file or directory (os error 2)".
std::string os_error_text(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

// stat follows symbolic links, so a link to a directory counts as a directory.
bool is_dir(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Returns 0 or the errno of the failure. Missing parents get the usual mode.
int make_dirs(const std::filesystem::path& p, mode_t mode = 0777) {
    // The empty path and the root end the recursion as success.
    if (p.empty() || p == p.root_path()) return 0;
    if (::mkdir(p.c_str(), mode) == 0) return 0;
    int err = errno;
    // Only a missing parent is retried: the parents are made first, then this level once more.
    // Example: for /a/b/c with only /a present, mkdir of c fails with ENOENT, the call for /a/b
    // succeeds, and c is made on the second try.
    if (err == ENOENT) {
        if (int parent_err = make_dirs(p.parent_path()); parent_err != 0) return parent_err;
        if (::mkdir(p.c_str(), mode) == 0) return 0;
        err = errno;
    }
    // EEXIST, or a directory made meanwhile by another process, ends as success when the path is a
    // directory; a file in the way keeps its errno.
    return is_dir(p) ? 0 : err;
}

std::optional<std::string> passwd_home_dir() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may give -1 when there is no fixed limit, and 16384 bytes are used then. Any failure
    // of the lookup, a too small buffer included, gives none.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !pw.pw_dir) {
        return std::nullopt;
    }
    return std::string(pw.pw_dir);
}

constexpr mode_t kDataDirMode = 0700;

// The database and its journal files hold the bulk journal, link tokens of
// revokes that failed among them: owner only.
constexpr mode_t kPrivateFileMode = 0600;
constexpr std::string_view kDatabaseSiblings[] = {"-journal", "-wal", "-shm"};

// Creates the file private when missing and narrows an existing one. A
// failure is left for the database open to report in its own words.
void make_private_file(const std::filesystem::path& path) {
    // Without O_TRUNC an existing database is kept intact; the creation mode can only be narrowed
    // further by the umask.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kPrivateFileMode);
    if (fd < 0) return;
    if (::fchmod(fd, kPrivateFileMode) != 0) {
        log_write(LogLevel::Warn, kLogTargetRoot, "a fájl jogai nem szűkíthetők",
                  {{"path", log_quote(path.string())}, {"error", log_quote(os_error_text(errno))}});
    }
    ::close(fd);
}

void narrow_existing_file(const std::filesystem::path& path) {
    struct stat st {};
    // lstat is used, so a symbolic link or a missing file is skipped rather than followed.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    if ((st.st_mode & 07777) != kPrivateFileMode) (void)::chmod(path.c_str(), kPrivateFileMode);
}

}  // namespace

std::optional<std::filesystem::path> resolve_data_dir(const char* xdg_data_home, const char* home,
                                                      const char* passwd_home) {
    std::filesystem::path base;
    // A relative XDG_DATA_HOME is ignored like an unset one. Example: XDG_DATA_HOME unset and
    // HOME=/home/u gives /home/u/.local/share/ joined with kAppIdentifier.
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
    if (int err = make_dirs(dir, kDataDirMode); err != 0) return AppError::DataDirUnavailable(os_error_text(err));
    // An older directory may have been made with the usual mode.
    struct stat st {};
    // A failed stat here leaves the mode as it is and still reports success.
    if (::stat(dir.c_str(), &st) == 0 && (st.st_mode & 07777) != kDataDirMode && ::chmod(dir.c_str(), kDataDirMode) != 0)
        return AppError::DataDirUnavailable(os_error_text(errno));
    return ok();
}

Result<std::shared_ptr<AppState>> setup_app() {
    auto passwd_home = passwd_home_dir();
    auto dir = resolve_data_dir(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"),
                                passwd_home ? passwd_home->c_str() : nullptr);
    if (!dir) return AppError::DataDirUnavailable("unknown path");
    PALVORIA_CHECK(create_data_dir(*dir));

    auto db_path = *dir / std::string(kDatabaseFileName);
    // Creating the file before the open keeps it at 0600 from its first byte.
    make_private_file(db_path);
    for (std::string_view suffix : kDatabaseSiblings) narrow_existing_file(db_path.string() + std::string(suffix));
    PALVORIA_TRY(Database db, migrate_db(db_path.string()));
    log_write(LogLevel::Info, kLogTargetRoot, "adatbázis megnyitva",
              {{"path", log_quote(db_path.string())}});

    // Other instances may be alive; the run lock alone says whether a run
    // marked running still is.
    PALVORIA_CHECK(bulk::close_abandoned_runs(db));

    auto state = std::make_shared<AppState>();
    state->db = std::make_shared<PoisonableMutex<Database>>(std::move(db));
    state->secrets = std::make_shared<SecretServiceStore>();
    state->server_session = std::make_shared<SessionSlot<ServerSession>>();
    state->nas_session = std::make_shared<SessionSlot<NasSession>>();
    state->bulk_gate = std::make_shared<std::mutex>();
    return state;
}

}  // namespace palvoria
