/*
 * Wraps a SQLite connection and its prepared statements in move-only owners whose destructors
 * close or finalize the handles. Each failing SQLite call becomes an AppError::Sqlite.
 * sqlite_error builds it from the connection's message and extended code, and error_with_text
 * builds it from a given text and code. Database::open configures the connection before anything
 * else runs on it. prepare binds parameters by position, and execute steps one statement until it
 * is done. The transaction templates use execute_script and rollback_quietly.
 */
#include "db/database.h"

#include <sqlite3.h>

#include <fmt/format.h>

namespace palvoria {
namespace {

constexpr int kOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
// Compilation fails if the combined flag value ever differs from the pinned one.
static_assert(kOpenFlags == 0x8046);

constexpr int kBusyTimeoutMs = 5000;

struct HandleCloser {
    // sqlite3_close_v2 ignores a null pointer, so an empty Handle closes nothing.
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
using Handle = std::unique_ptr<sqlite3, HandleCloser>;

AppError error_with_text(std::string text, int rc) {
    // The text serves as the message and also goes into the diagnostic form next to the code.
    std::string diag = fmt::format("SqliteFailure {{ code: {}, message: \"{}\" }}", rc, text);
    return AppError::Sqlite(make_error_object(std::move(text), nullptr, std::move(diag)));
}

}  // namespace

AppError sqlite_error(sqlite3* db, int rc) {
    // Without a connection, only the generic text for rc is available.
    std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    int code = db ? sqlite3_extended_errcode(db) : rc;
    return error_with_text(std::move(text), code);
}

// ---- Statement

Statement::Statement(Statement&& o) noexcept
    : db_(std::exchange(o.db_, nullptr)), stmt_(std::exchange(o.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& o) noexcept {
    if (this != &o) {
        // Finalizing a null statement does nothing, so a moved-from target needs no special case.
        sqlite3_finalize(stmt_);
        db_ = std::exchange(o.db_, nullptr);
        stmt_ = std::exchange(o.stmt_, nullptr);
    }
    return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Result<void> Statement::bind(int index, const SqlValue& value) {
    int rc = std::visit(
        [&](const auto& v) -> int {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::nullptr_t>) {
                return sqlite3_bind_null(stmt_, index);
            } else if constexpr (std::is_same_v<V, std::int64_t>) {
                return sqlite3_bind_int64(stmt_, index, v);
            } else if constexpr (std::is_same_v<V, double>) {
                return sqlite3_bind_double(stmt_, index, v);
            } else {
                // SQLITE_TRANSIENT makes SQLite copy the bytes, so the bound string need not
                // outlive the call.
                return sqlite3_bind_text64(stmt_, index, v.data(), v.size(), SQLITE_TRANSIENT,
                                           SQLITE_UTF8);
            }
        },
        value);
    if (rc != SQLITE_OK) return sqlite_error(db_, rc);
    return ok();
}

Result<bool> Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Any code other than ROW or DONE, such as a busy or constraint failure, becomes an error.
    return sqlite_error(db_, rc);
}

Result<void> Statement::reset() {
    int rc = sqlite3_reset(stmt_);
    if (rc != SQLITE_OK) return sqlite_error(db_, rc);
    return ok();
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

SqlType Statement::type(int column) const {
    switch (sqlite3_column_type(stmt_, column)) {
        case SQLITE_INTEGER: return SqlType::Integer;
        case SQLITE_FLOAT: return SqlType::Float;
        case SQLITE_TEXT: return SqlType::Text;
        case SQLITE_BLOB: return SqlType::Blob;
        // Anything else, including SQLITE_NULL, maps to Null.
        default: return SqlType::Null;
    }
}

bool Statement::is_null(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t Statement::get_int64(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::get_double(int column) const { return sqlite3_column_double(stmt_, column); }

std::string Statement::get_text(int column) const {
    // The text is fetched before its byte count, so the count matches the converted text. A NULL
    // column gives a null pointer and so an empty string.
    const auto* p = sqlite3_column_text(stmt_, column);
    int n = sqlite3_column_bytes(stmt_, column);
    if (!p) return {};
    return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
}

std::optional<std::int64_t> Statement::get_optional_int64(int column) const {
    // The NULL check lets callers tell a missing value from the 0 or empty string that the plain
    // getters give for NULL.
    if (is_null(column)) return std::nullopt;
    return get_int64(column);
}

std::optional<std::string> Statement::get_optional_text(int column) const {
    if (is_null(column)) return std::nullopt;
    return get_text(column);
}

// ---- Database

Result<Database> Database::open(const std::string& path) {
    // c_str() would end the path at the NUL and so name a different file, so such paths are
    // refused. The position reported is the byte index, for example 3 for "abc\0d".
    if (auto nul = path.find('\0'); nul != std::string::npos) {
        return error_with_text(
            fmt::format("nul byte found in provided data at position: {}", nul), SQLITE_MISUSE);
    }
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, kOpenFlags, nullptr);
    // SQLite can hand back a handle even when the open fails. Wrapping it first means every early
    // return closes it.
    Handle handle(raw);
    if (rc != SQLITE_OK) {
        std::string text = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
        // The low byte of an extended code is its primary code, so every CANTOPEN variant gets the
        // path appended.
        if ((rc & 0xFF) == SQLITE_CANTOPEN) text += ": " + path;
        return error_with_text(std::move(text), rc);
    }
    rc = sqlite3_extended_result_codes(raw, 1);
    if (rc != SQLITE_OK) return sqlite_error(raw, rc);
    rc = sqlite3_busy_timeout(raw, kBusyTimeoutMs);
    if (rc != SQLITE_OK) return sqlite_error(raw, rc);
    // From here on, db's destructor owns closing the connection on any exit.
    Database db(handle.release(), path);
    PALVORIA_CHECK(db.execute_script("PRAGMA foreign_keys = ON"));
    // A value overwritten in the journal (a revoked link's token) must not
    // linger in the file's free space.
    PALVORIA_CHECK(db.execute_script("PRAGMA secure_delete = ON"));
    return db;
}

Database::Database(Database&& o) noexcept
    : db_(std::exchange(o.db_, nullptr)), path_(std::move(o.path_)) {}

Database& Database::operator=(Database&& o) noexcept {
    if (this != &o) {
        sqlite3_close_v2(db_);
        db_ = std::exchange(o.db_, nullptr);
        path_ = std::move(o.path_);
    }
    return *this;
}

Database::~Database() { sqlite3_close_v2(db_); }

Result<Statement> Database::prepare(std::string_view sql, std::initializer_list<SqlValue> params) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    // Wrapping before the checks finalizes the statement on every early return, including a failed
    // bind.
    Statement stmt(db_, raw);
    if (rc != SQLITE_OK) return sqlite_error(db_, rc);
    // SQL text with only whitespace or comments compiles to no statement. Text after the first
    // statement is ignored.
    if (!raw) return error_with_text("the SQL text holds no statement", SQLITE_MISUSE);
    int index = 1;
    for (const auto& p : params) PALVORIA_CHECK(stmt.bind(index++, p));
    return stmt;
}

Result<std::int64_t> Database::execute(std::string_view sql, std::initializer_list<SqlValue> params) {
    PALVORIA_TRY(Statement stmt, prepare(sql, params));
    for (;;) {
        PALVORIA_TRY(bool row, stmt.step());
        if (!row) break;
    }
    // sqlite3_changes64 reports the most recent INSERT, UPDATE or DELETE on the connection. For
    // any other statement it repeats the earlier count.
    return static_cast<std::int64_t>(sqlite3_changes64(db_));
}

Result<void> Database::execute_script(std::string_view sql) {
    // sqlite3_exec needs a NUL-terminated string, which a string_view does not promise.
    std::string text(sql);
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return sqlite_error(db_, rc);
    return ok();
}

std::int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

int Database::last_error_code() const { return sqlite3_extended_errcode(db_); }

void Database::rollback_quietly() noexcept {
    // Fails harmlessly when SQLite already rolled the transaction back itself.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace palvoria
