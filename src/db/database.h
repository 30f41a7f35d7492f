#pragma once
// The program's SQLite connection: an owner of the handle plus prepared
// statements with bound parameters. SQL text is always a constant of the
// program; outside values travel only as parameters.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace palvoria {

using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

enum class SqlType { Integer, Float, Text, Blob, Null };

// Extended result codes callers may need to tell apart (see last_error_code).
inline constexpr int kSqliteConstraintPrimaryKey = 1555;
inline constexpr int kSqliteConstraintUnique = 2067;
inline constexpr int kSqliteConstraintCheck = 275;
inline constexpr int kSqliteConstraintForeignKey = 787;
inline constexpr int kSqliteConstraintNotNull = 1299;

class Statement {
public:
    Statement(Statement&&) noexcept;
    Statement& operator=(Statement&&) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Binds by 1-based position.
    Result<void> bind(int index, const SqlValue& value);
    // Advances; true when a row is available, false when done.
    Result<bool> step();
    Result<void> reset();

    int column_count() const;
    SqlType type(int column) const;
    bool is_null(int column) const;
    std::int64_t get_int64(int column) const;
    double get_double(int column) const;
    std::string get_text(int column) const;
    std::optional<std::int64_t> get_optional_int64(int column) const;
    std::optional<std::string> get_optional_text(int column) const;

private:
    friend class Database;
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    sqlite3* db_;
    sqlite3_stmt* stmt_;
};

class Database {
public:
    // Opens with READWRITE|CREATE|URI|NOMUTEX, extended result codes, a 5 s busy
    // timeout, foreign keys and secure delete on. Fails with Sqlite; a path with a NUL byte
    // fails before anything is opened.
    static Result<Database> open(const std::string& path);

    Database(Database&&) noexcept;
    Database& operator=(Database&&) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    // Prepares one statement and binds `params` in order.
    Result<Statement> prepare(std::string_view sql, std::initializer_list<SqlValue> params = {});
    // Runs one statement to completion; the number of rows it changed.
    Result<std::int64_t> execute(std::string_view sql, std::initializer_list<SqlValue> params = {});
    // Runs a script of several statements without parameters (built-in SQL only).
    Result<void> execute_script(std::string_view sql);

    // BEGIN DEFERRED; f(); COMMIT, or ROLLBACK when f fails or throws.
    template <class F>
    auto transaction(F&& f) -> decltype(f()) {
        return run_transaction("BEGIN DEFERRED", std::forward<F>(f));
    }
    // The same, holding the write lock from the start: no other connection
    // writes between what f reads and what it writes.
    template <class F>
    auto immediate_transaction(F&& f) -> decltype(f()) {
        return run_transaction("BEGIN IMMEDIATE", std::forward<F>(f));
    }

    std::int64_t last_insert_rowid() const;
    // Extended result code of the last failed call on this connection.
    int last_error_code() const;
    const std::string& path() const { return path_; }

private:
    template <class F>
    auto run_transaction(std::string_view begin, F&& f) -> decltype(f()) {
        PALVORIA_CHECK(execute_script(begin));
        struct Rollback {
            Database* db;
            bool armed = true;
            ~Rollback() {
                if (armed) db->rollback_quietly();
            }
        } guard{this};
        auto result = f();
        if (!result) return result;
        auto committed = execute_script("COMMIT");
        if (!committed) return std::move(committed).error();
        guard.armed = false;
        return result;
    }

    Database(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
    void rollback_quietly() noexcept;

    sqlite3* db_ = nullptr;
    std::string path_;
};

// The Sqlite error of the connection's last failure (or of `rc` alone).
AppError sqlite_error(sqlite3* db, int rc);

}  // namespace palvoria
