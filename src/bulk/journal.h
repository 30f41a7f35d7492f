#pragma once
// The journal of bulk runs (tables bulk_runs and bulk_steps): written ahead
// of the work, one outcome per step as it ends, and read back by the run log.
//
// A run and all its steps are written in one transaction before the first
// request; each step's outcome is its own statement; the closing update
// changes only a row still 'running', so a run that a later start marked
// 'interrupted' keeps that status. Nothing here deletes rows.
//
// Every function works on a connection the caller holds locked, and never
// across a server request.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/server_time.h"
#include "bulk/records.h"
#include "core/command_error.h"
#include "core/result.h"
#include "db/database.h"

namespace palvoria::bulk {

inline constexpr std::string_view kRunRunning = "running";
inline constexpr std::string_view kRunCompleted = "completed";
inline constexpr std::string_view kRunCompletedWithFailures = "completedWithFailures";
inline constexpr std::string_view kRunInterrupted = "interrupted";

// The new run's id. On any failure nothing of the run remains.
Result<std::int64_t> insert_bulk_run(Database& db, std::string_view profile_id, const BulkPlan& plan,
                                     const Timestamp& started_at);

// 'done' without an error, else 'failed' with the error's JSON text; a
// `settled_step` text replaces the stored step. No such row: Other "nincs
// ilyen bulk-lépés: run_id={}, seq={}".
Result<void> update_bulk_step(Database& db, std::int64_t run_id, std::uint32_t seq,
                              const std::optional<CommandError>& error,
                              const std::optional<std::string>& settled_step = std::nullopt);

// What the journal keeps of a step that succeeded, when that differs from the
// step: a revoked link keeps only the start of its token (at most four
// characters and never more than a third of it) followed by "…", enough for
// the run log to tell an unnamed link apart, of no use as the link's
// capability. A failed revoke keeps the whole token, since the link is live.
std::optional<std::string> settled_step_text(const BulkStep& step);

// Marks 'interrupted' every run still 'running' whose run lock nobody holds
// (no run can be live then, in this instance or another); the number marked.
// Nothing changes while a run holds the lock, or for a connection without a
// file. Looked at and written under the database's write lock, so a run
// starting meanwhile writes its rows only after this has finished.
Result<std::int64_t> close_abandoned_runs(Database& db);

// Closes a run that is still 'running'. No such row: Other "nincs ilyen
// bulk-futás: id={}"; a row no longer running: Other naming its status.
Result<void> finish_bulk_run(Database& db, std::int64_t run_id, std::string_view status,
                             const Timestamp& finished_at);

// One row of the run page: texts as stored, nothing validated.
struct BulkRunSummary {
    std::int64_t id = 0;
    std::string kind;
    std::string target_email;
    std::string target_label;
    std::string started_at;
    std::optional<std::string> finished_at;
    std::string status;
    std::uint32_t step_total = 0;
    std::uint32_t step_failed = 0;

    // {id, kind, targetEmail, targetLabel, startedAt, finishedAt, status, stepTotal, stepFailed}
    Json to_json() const;
};

// One row of the step query, as stored.
struct BulkStepRow {
    std::int64_t seq = 0;
    std::string step_kind;
    std::string step_data;
    std::string status;
    std::optional<std::string> error;

    // {seq, step (or null), kind, status, error}: the step read back from its
    // text (null when it does not read as a step), the error read back as a
    // CommandError (an internalError record holding the text when it does not).
    Json to_json() const;
};

// Column readers; a value of another storage class is a database error.
Result<BulkRunSummary> bulk_run_from_row(const Statement& row);
Result<BulkStepRow> bulk_step_from_row(const Statement& row);

// The number of runs of a profile; beyond u32 is a database error.
Result<std::uint32_t> count_bulk_runs(Database& db, std::string_view profile_id);
// One page, newest first (equal start times: higher id first).
Result<std::vector<BulkRunSummary>> bulk_runs_page(Database& db, std::string_view profile_id,
                                                   std::uint32_t limit, std::uint32_t offset);
// The steps of one run of this profile, in plan order; [] for a run of
// another profile or an unknown run.
Result<std::vector<BulkStepRow>> bulk_run_steps(Database& db, std::int64_t run_id, std::string_view profile_id);

// The page offset: (max(page, 1) - 1) * per_page, stopping at u32's maximum.
std::uint32_t page_offset(std::uint32_t page, std::uint32_t per_page) noexcept;

}  // namespace palvoria::bulk
