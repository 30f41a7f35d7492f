/*
 * Checks the `Database` wrapper over SQLite against a new file per test. The fixture creates table
 * `t` with a NOT NULL `name` column, a nullable integer and a real. The tests cover how bound
 * parameters are stored and read back with typed and optional getters, how a failure carries the
 * SQLite kind and extended code, and how `transaction` commits, rolls back on a failed `Result`,
 * and rolls back then rethrows on an exception.
 */
#include "db/database.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/child_process.h"

namespace palvoria {
namespace {

class DatabaseTest : public ::testing::Test {
protected:
    // `db_` is filled from the `open` result, and the table exists before each test body runs.
    void SetUp() override {
        auto r = Database::open((dir_.path() / "t.db").string());
        ASSERT_TRUE(r.ok()) << error_message(r.error());
        db_.emplace(std::move(r).value());
        ASSERT_TRUE(db_->execute_script("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL, n INTEGER, x REAL)").ok());
    }
    // The count is read from column 0 after one step. The EXPECT fails the test if the statement
    // could not be prepared or returned no row.
    std::int64_t count() {
        auto s = db_->prepare("SELECT count(*) FROM t");
        EXPECT_TRUE(s.ok() && s->step().value());
        return s->get_int64(0);
    }
    test::ScratchDir dir_;
    // `std::optional` allows the `Database` to be built in `SetUp` from a `Result`, after the
    // fixture itself is constructed.
    std::optional<Database> db_;
};

TEST_F(DatabaseTest, ParametersAreDataNeverSql) {
    const std::string hostile = "x'); DROP TABLE t; --\n\"ünnep\"\0tail";
    const std::string with_nul(hostile.data(), hostile.size());
    // The values are bound to ?1 to ?3, so quotes and semicolons in the text end up in the column
    // instead of in the statement. The result is the number of changed rows.
    auto changed = db_->execute("INSERT INTO t (name, n, x) VALUES (?1, ?2, ?3)",
                                {with_nul, std::int64_t{-5}, 2.5});
    ASSERT_TRUE(changed.ok());
    EXPECT_EQ(*changed, 1);
    EXPECT_EQ(db_->last_insert_rowid(), 1);
    ASSERT_TRUE(db_->execute("INSERT INTO t (name) VALUES (?1)", {std::string("second")}).ok());

    auto s = db_->prepare("SELECT name, n, x FROM t ORDER BY id");
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(s->step().value());
    EXPECT_EQ(s->get_text(0), with_nul);
    EXPECT_EQ(s->get_optional_int64(1), -5);
    EXPECT_DOUBLE_EQ(s->get_double(2), 2.5);
    ASSERT_TRUE(s->step().value());
    // The second insert left `n` and `x` unset, so the optional getters give `nullopt` and `type`
    // reports `Null`.
    EXPECT_EQ(s->get_optional_int64(1), std::nullopt);
    EXPECT_EQ(s->get_optional_text(2), std::nullopt);
    EXPECT_EQ(s->type(1), SqlType::Null);
    EXPECT_FALSE(s->step().value());
}

TEST_F(DatabaseTest, FailuresAreSqliteErrorsWithTheirCode) {
    // This violates `name`'s NOT NULL. The error kind is `Sqlite`, `last_error_code` holds the
    // extended constraint code, and the message is a fixed prefix followed by SQLite's own text.
    auto r = db_->execute("INSERT INTO t (id, name) VALUES (1, NULL)");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), ErrorKind::Sqlite);
    EXPECT_EQ(db_->last_error_code(), kSqliteConstraintNotNull);
    EXPECT_EQ(error_message(r.error()), "adatbázis hiba: NOT NULL constraint failed: t.name");
    auto bad = db_->prepare("SELEC 1");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().kind(), ErrorKind::Sqlite);
}

TEST_F(DatabaseTest, TransactionsCommitOrRollBack) {
    auto committed = db_->transaction([&]() -> Result<void> {
        PALVORIA_CHECK(db_->execute("INSERT INTO t (name) VALUES ('a')"));
        return ok();
    });
    ASSERT_TRUE(committed.ok());
    EXPECT_EQ(count(), 1);

    // The 'b' row was inserted before the failing NULL insert, but the count stays 1, so the whole
    // transaction was rolled back.
    auto failed = db_->transaction([&]() -> Result<void> {
        PALVORIA_CHECK(db_->execute("INSERT INTO t (name) VALUES ('b')"));
        PALVORIA_CHECK(db_->execute("INSERT INTO t (name) VALUES (NULL)"));
        return ok();
    });
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(count(), 1);

    // The exception propagates out of `transaction` and the 'c' insert is undone.
    EXPECT_THROW(db_->transaction([&]() -> Result<void> {
        (void)db_->execute("INSERT INTO t (name) VALUES ('c')");
        throw std::runtime_error("boom");
    }),
                 std::runtime_error);
    EXPECT_EQ(count(), 1);

    // A `Result` value returned by the callback is passed through unchanged.
    auto value = db_->transaction([&]() -> Result<std::int64_t> { return count(); });
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(*value, 1);
}

}  // namespace
}  // namespace palvoria
