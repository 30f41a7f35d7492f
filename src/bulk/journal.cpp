/*
 * Keeps a journal of bulk runs in the SQLite tables bulk_runs and bulk_steps and reads it back as
 * JSON-ready rows. insert_bulk_run writes a run marked 'running' plus one 'pending' step per plan
 * step in one transaction; update_bulk_step then settles steps by (run_id, seq), and
 * finish_bulk_run closes the run only while it is still running. close_abandoned_runs marks
 * leftover 'running' runs 'interrupted' when the run lock file shows no live run. Readers check
 * each column's storage class through Columns and report a mismatch as an Sqlite error.
 */
#include "bulk/journal.h"

#include <algorithm>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "bulk/run_lock.h"
#include "core/identity.h"
#include "core/log.h"

namespace palvoria::bulk {
namespace {

// Names only feed error texts; their order must match the SELECT lists in bulk_runs_page and
// bulk_run_steps, since Columns indexes both by position.
constexpr std::string_view kRunColumns[] = {"id",         "kind",   "target_email", "target_label", "started_at",
                                            "finished_at", "status", "step_total",   "step_failed"};
constexpr std::string_view kStepColumns[] = {"seq", "step_kind", "step_data", "status", "error"};

// Float is reported under SQLite's name "Real".
std::string_view type_name(SqlType t) {
    switch (t) {
        case SqlType::Integer: return "Integer";
        case SqlType::Float: return "Real";
        case SqlType::Text: return "Text";
        case SqlType::Blob: return "Blob";
        case SqlType::Null: return "Null";
    }
    return "Null";
}

// SQLite would coerce a value of another class silently; the journal treats it as damage.
AppError column_type_error(int index, std::string_view name, SqlType found) {
    std::string text = fmt::format("Invalid column type {} at index: {}, name: {}", type_name(found), index, name);
    std::string diag = fmt::format("InvalidColumnType({}, \"{}\", {})", index, name, type_name(found));
    return AppError::Sqlite(make_error_object(std::move(text), nullptr, std::move(diag)));
}

// Holds a reference to the current row of a live statement, so it is used only while that row
// stays current; names must have an entry for every index asked.
struct Columns {
    const Statement& row;
    const std::string_view* names;

    Result<std::int64_t> integer(int i) const {
        if (SqlType t = row.type(i); t != SqlType::Integer) return column_type_error(i, names[i], t);
        return row.get_int64(i);
    }
    Result<std::string> text(int i) const {
        if (SqlType t = row.type(i); t != SqlType::Text) return column_type_error(i, names[i], t);
        return row.get_text(i);
    }
    // NULL reads as an empty optional; any other class but Text is an error.
    Result<std::optional<std::string>> optional_text(int i) const {
        SqlType t = row.type(i);
        if (t == SqlType::Null) return std::optional<std::string>();
        if (t != SqlType::Text) return column_type_error(i, names[i], t);
        return std::optional<std::string>(row.get_text(i));
    }
};

constexpr std::string_view kInsertRun =
    "INSERT INTO bulk_runs (profile_id, kind, target_email, target_label, started_at, finished_at, status)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, NULL, 'running')";
constexpr std::string_view kInsertStep =
    "INSERT INTO bulk_steps (run_id, seq, step_kind, step_data, status)\n"
    "         VALUES (?1, ?2, ?3, ?4, 'pending')";

}  // namespace

Result<std::int64_t> insert_bulk_run(Database& db, std::string_view profile_id, const BulkPlan& plan,
                                     const Timestamp& started_at) {
    // Inside the transaction either the run and all its steps are written or none. run_id is read
    // right after the run insert, before the step inserts move last_insert_rowid.
    return db.transaction([&]() -> Result<std::int64_t> {
        PALVORIA_TRY(std::int64_t inserted,
                     db.execute(kInsertRun, {std::string(profile_id), std::string(bulk_kind_text(plan.kind)),
                                             plan.target_email, plan.target_label, format_rfc3339(started_at)}));
        (void)inserted;
        const std::int64_t run_id = db.last_insert_rowid();
        std::int64_t seq = 0;
        // Steps are numbered from 0 in plan order; update_bulk_step later finds each by this seq.
        for (const auto& step : plan.steps) {
            PALVORIA_TRY(std::int64_t n, db.execute(kInsertStep, {run_id, seq, std::string(step_kind(step)),
                                                                  step_text(step)}));
            (void)n;
            ++seq;
        }
        return run_id;
    });
}

Result<void> update_bulk_step(Database& db, std::int64_t run_id, std::uint32_t seq,
                              const std::optional<CommandError>& error,
                              const std::optional<std::string>& settled_step) {
    // A missing settled_step binds NULL, and coalesce then keeps the stored step_data.
    SqlValue status = std::string(error ? "failed" : "done");
    SqlValue text = error ? SqlValue(serialize_command_error(*error)) : SqlValue(nullptr);
    SqlValue step = settled_step ? SqlValue(*settled_step) : SqlValue(nullptr);
    PALVORIA_TRY(std::int64_t changed,
                 db.execute("UPDATE bulk_steps SET status = ?3, error = ?4, step_data = coalesce(?5, step_data) "
                            "WHERE run_id = ?1 AND seq = ?2",
                            {run_id, static_cast<std::int64_t>(seq), status, text, step}));
    // Zero changed rows means no step has this (run_id, seq); that is reported, not ignored.
    if (changed == 0) return AppError::Other(fmt::format("nincs ilyen bulk-lépés: run_id={}, seq={}", run_id, seq));
    return ok();
}

// Only RevokeLink steps are rewritten, keeping at most four code points and a third of the token,
// then "…". Example: a 12-character ASCII token keeps 4, a 6-character one keeps 2, and a token
// under 3 code points keeps none, leaving just "…".
std::optional<std::string> settled_step_text(const BulkStep& step) {
    const auto* link = std::get_if<RevokeLink>(&step);
    if (!link) return std::nullopt;
    const std::string& token = link->token;
    std::vector<std::size_t> starts;  // byte offsets of the code points
    for (std::size_t i = 0; i < token.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a code point, so starts holds only code point starts
        // and the cut never splits one.
        if ((static_cast<unsigned char>(token[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    const std::size_t keep = std::min<std::size_t>(4, starts.size() / 3);
    RevokeLink kept = *link;
    kept.token = token.substr(0, keep < starts.size() ? starts[keep] : token.size()) + "\u2026";
    return step_text(BulkStep(std::move(kept)));
}

Result<void> finish_bulk_run(Database& db, std::int64_t run_id, std::string_view status,
                             const Timestamp& finished_at) {
    // The status guard keeps a run that is already closed from being closed again with a new
    // status and time.
    PALVORIA_TRY(std::int64_t changed,
                 db.execute("UPDATE bulk_runs SET status = ?2, finished_at = ?3 WHERE id = ?1 AND status = 'running'",
                            {run_id, std::string(status), format_rfc3339(finished_at)}));
    if (changed != 0) return ok();
    // When nothing changed, this lookup tells a missing run from one no longer running and names
    // its current status.
    PALVORIA_TRY(Statement stmt, db.prepare("SELECT status FROM bulk_runs WHERE id = ?1", {run_id}));
    PALVORIA_TRY(bool found, stmt.step());
    if (!found) return AppError::Other(fmt::format("nincs ilyen bulk-futás: id={}", run_id));
    return AppError::Other(fmt::format("a bulk-futás már nem fut ({}): id={}", stmt.get_text(0), run_id));
}

Result<std::int64_t> close_abandoned_runs(Database& db) {
    const auto lock_path = run_lock_path(db.path());
    // Without a lock path there is no way to judge, so nothing is closed and 0 is returned.
    if (!lock_path) return std::int64_t{0};
    // The immediate transaction takes the write lock before the lock file is read, so the check
    // and the update run inside the same write transaction.
    auto closed = db.immediate_transaction([&]() -> Result<std::int64_t> {
        auto held = run_lock_held(*lock_path);
        if (!held.ok()) {
            // Without the lock's word a live run cannot be told from a dead one.
            log_write(LogLevel::Warn, kLogTargetRoot, "a bulk-futás zárfájlja nem olvasható",
                      {{"error", log_quote(error_message(held.error()))}});
            return std::int64_t{0};
        }
        // A held lock means a run is alive, so its 'running' row stays.
        if (held.value()) return std::int64_t{0};
        return db.execute("UPDATE bulk_runs SET status = 'interrupted' WHERE status = 'running'");
    });
    // Only a successful close of at least one run is logged; an error result is returned to the
    // caller unlogged.
    if (closed.ok() && closed.value() != 0) {
        log_write(LogLevel::Info, kLogTargetRoot, "megszakadt bulk-futások interrupted-re zárva",
                  {{"stale", std::to_string(closed.value())}});
    }
    return closed;
}

// ---------------------------------------------------------------- reading

Json BulkRunSummary::to_json() const {
    // finishedAt is JSON null while the run has no finish time.
    Json j = Json::object();
    j["id"] = id;
    j["kind"] = kind;
    j["targetEmail"] = target_email;
    j["targetLabel"] = target_label;
    j["startedAt"] = started_at;
    j["finishedAt"] = finished_at ? Json(*finished_at) : Json(nullptr);
    j["status"] = status;
    j["stepTotal"] = step_total;
    j["stepFailed"] = step_failed;
    return j;
}

Json BulkStepRow::to_json() const {
    Json j = Json::object();
    j["seq"] = static_cast<std::uint32_t>(seq);
    // Step data that no longer parses shows as a null "step" rather than failing the whole
    // listing.
    auto step = parse_bulk_step(step_data);
    j["step"] = step.ok() ? bulk::to_json(step.value()) : Json(nullptr);
    j["kind"] = step_kind;
    j["status"] = status;
    if (!error) {
        j["error"] = nullptr;
    } else if (auto parsed = parse_command_error(*error); parsed.ok()) {
        j["error"] = command_error_to_json(parsed.value());
    } else {
        // An error text that does not parse is shown as an internalError carrying the raw text in
        // both text fields.
        j["error"] = command_error_to_json(CommandError{"internalError", *error, *error});
    }
    return j;
}

// Indices follow kRunColumns and the SELECT order of bulk_runs_page; the first column of the wrong
// class aborts with its error.
Result<BulkRunSummary> bulk_run_from_row(const Statement& row) {
    Columns c{row, kRunColumns};
    BulkRunSummary s;
    PALVORIA_TRY(s.id, c.integer(0));
    PALVORIA_TRY(s.kind, c.text(1));
    PALVORIA_TRY(s.target_email, c.text(2));
    PALVORIA_TRY(s.target_label, c.text(3));
    PALVORIA_TRY(s.started_at, c.text(4));
    PALVORIA_TRY(s.finished_at, c.optional_text(5));
    PALVORIA_TRY(s.status, c.text(6));
    PALVORIA_TRY(std::int64_t total, c.integer(7));
    PALVORIA_TRY(std::int64_t failed, c.integer(8));
    // Counts are never negative or that large; the low 32 bits are kept as they are.
    s.step_total = static_cast<std::uint32_t>(total);
    s.step_failed = static_cast<std::uint32_t>(failed);
    return s;
}

// Indices follow kStepColumns and the SELECT order of bulk_run_steps.
Result<BulkStepRow> bulk_step_from_row(const Statement& row) {
    Columns c{row, kStepColumns};
    BulkStepRow s;
    PALVORIA_TRY(s.seq, c.integer(0));
    PALVORIA_TRY(s.step_kind, c.text(1));
    PALVORIA_TRY(s.step_data, c.text(2));
    PALVORIA_TRY(s.status, c.text(3));
    PALVORIA_TRY(s.error, c.optional_text(4));
    return s;
}

Result<std::uint32_t> count_bulk_runs(Database& db, std::string_view profile_id) {
    PALVORIA_TRY(Statement stmt,
                 db.prepare("SELECT COUNT(*) FROM bulk_runs WHERE profile_id = ?1", {std::string(profile_id)}));
    PALVORIA_TRY(bool found, stmt.step());
    // A missing row or a non-integer count is reported as an Sqlite error instead of being read as
    // 0.
    if (!found || stmt.type(0) != SqlType::Integer)
        return AppError::Sqlite(make_error_object("the run count query gave no number"));
    const std::int64_t n = stmt.get_int64(0);
    if (n < 0 || n > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()))
        return AppError::Sqlite(make_error_object(
            fmt::format("out of range integral type conversion attempted: {} runs", n)));
    return static_cast<std::uint32_t>(n);
}

Result<std::vector<BulkRunSummary>> bulk_runs_page(Database& db, std::string_view profile_id,
                                                   std::uint32_t limit, std::uint32_t offset) {
    // Newest first, with id breaking ties between equal start times so pages do not overlap. Step
    // counts are computed per run by the subqueries, not stored.
    PALVORIA_TRY(Statement stmt,
                 db.prepare("SELECT r.id, r.kind, r.target_email, r.target_label, r.started_at, r.finished_at, "
                            "r.status, "
                            "(SELECT COUNT(*) FROM bulk_steps s WHERE s.run_id = r.id) AS step_total, "
                            "(SELECT COUNT(*) FROM bulk_steps s WHERE s.run_id = r.id AND s.status = 'failed') "
                            "AS step_failed "
                            "FROM bulk_runs r WHERE r.profile_id = ?1 "
                            "ORDER BY r.started_at DESC, r.id DESC LIMIT ?2 OFFSET ?3",
                            {std::string(profile_id), static_cast<std::int64_t>(limit),
                             static_cast<std::int64_t>(offset)}));
    std::vector<BulkRunSummary> out;
    for (;;) {
        PALVORIA_TRY(bool more, stmt.step());
        if (!more) break;
        PALVORIA_TRY(BulkRunSummary s, bulk_run_from_row(stmt));
        out.push_back(std::move(s));
    }
    return out;
}

// The join on profile_id makes a run of another profile yield an empty list, the same as a run
// without steps.
Result<std::vector<BulkStepRow>> bulk_run_steps(Database& db, std::int64_t run_id, std::string_view profile_id) {
    PALVORIA_TRY(Statement stmt,
                 db.prepare("SELECT s.seq, s.step_kind, s.step_data, s.status, s.error FROM bulk_steps s "
                            "JOIN bulk_runs r ON r.id = s.run_id WHERE s.run_id = ?1 AND r.profile_id = ?2 "
                            "ORDER BY s.seq ASC",
                            {run_id, std::string(profile_id)}));
    std::vector<BulkStepRow> out;
    for (;;) {
        PALVORIA_TRY(bool more, stmt.step());
        if (!more) break;
        PALVORIA_TRY(BulkStepRow s, bulk_step_from_row(stmt));
        out.push_back(std::move(s));
    }
    return out;
}

// Pages count from 1, and page 0 is read as page 1. Example: page 3 with 50 per page gives offset
// 100; a product above the uint32 range is capped at its maximum.
std::uint32_t page_offset(std::uint32_t page, std::uint32_t per_page) noexcept {
    const std::uint64_t before = page > 0 ? page - 1 : 0;
    const std::uint64_t product = before * per_page;
    return product > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                               : static_cast<std::uint32_t>(product);
}

}  // namespace palvoria::bulk
