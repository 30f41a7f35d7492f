/*
 * Runs a bulk plan against the server for one target account, one step at a time. run() first
 * takes the in-process gate and, when the database has a file, the cross-instance run lock. It
 * then checks the target and every step, resolves the session profile and an API client, and
 * writes the journal row. Each step goes through perform_step, and its outcome is written to the
 * journal before progress advances; a failed step does not stop the loop. finish_bulk_run closes
 * the row with the overall status, and BulkRunResult::to_json renders the outcomes.
 */
#include "bulk/run.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "api/admin_groups.h"
#include "api/admin_libraries.h"
#include "api/admin_links.h"
#include "api/admin_shares.h"
#include "api/admin_users.h"
#include "api/server_session.h"
#include "api/server_time.h"
#include "api/text.h"
#include "bulk/journal.h"
#include "bulk/run_lock.h"
#include "db/database.h"

namespace palvoria::bulk {
namespace {

// The lock file's place, from the connection's own file.
Result<std::optional<std::filesystem::path>> run_lock_path_of(AppState& state) {
    // The database guard lives only in this function, so it is released before the caller takes
    // the run lock.
    PALVORIA_TRY(auto db, state.db->lock_or_error());
    // A connection with no plain file (empty, in-memory or URI) yields no path, and the run then
    // relies on the process gate alone.
    return run_lock_path(db->path());
}

// An address passes only when it is non-empty and trim_unicode leaves it unchanged, so " a@b" and
// "a@b " are refused rather than quietly trimmed.
bool is_trimmed_address(std::string_view email) { return !email.empty() && trim_unicode(email) == email; }

// The first value of a step that can never be carried out: an identifier
// that names nothing on the server, or a link kind that is neither "share"
// nor "upload", as "field: value". The executor refuses such a step itself
// and the whole plan is refused with it, so both go through here.
std::optional<std::string> step_fault(const BulkStep& step) {
    // Alternatives with no branch here, such as Deactivate, always pass. Fields are checked in
    // order, so a TransferLibrary with both fields empty reports repoId.
    return std::visit(
        [](const auto& s) -> std::optional<std::string> {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, RemoveFromGroup> || std::is_same_v<T, AddToGroup>) {
                // Zero and negative ids fail; a group id of 0 reports "groupId: 0".
                if (s.group_id < 1) return fmt::format("groupId: {}", s.group_id);
            } else if constexpr (std::is_same_v<T, RevokeShare>) {
                if (s.repo_id.empty()) return std::string("repoId: \"\"");
            } else if constexpr (std::is_same_v<T, TransferLibrary>) {
                if (s.repo_id.empty()) return std::string("repoId: \"\"");
                if (s.new_owner.empty()) return std::string("newOwner: \"\"");
            } else if constexpr (std::is_same_v<T, RevokeLink>) {
                // The kind is checked before the token, so a bad kind is reported even when the
                // token is also empty.
                if (!parse_link_kind(s.link_kind)) return "linkKind: " + quote_excerpt(s.link_kind);
                if (s.token.empty()) return std::string("token: \"\"");
            }
            return std::nullopt;
        },
        step);
}

// The first step of the plan that can never be carried out. A plan comes
// from the page, so nothing else vouches for it.
std::optional<std::string> first_faulty_step(const BulkPlan& plan) {
    // index gives the failing step's position; a TransferLibrary at position 2 with no new owner
    // yields "steps[2].newOwner: \"\"".
    std::size_t index = 0;
    for (const auto& step : plan.steps) {
        if (auto field = step_fault(step)) return fmt::format("steps[{}].{}", index, *field);
        ++index;
    }
    return std::nullopt;
}

}  // namespace

// Both checks are needed: the session holder may be absent, or present but empty. The profile id
// is read while the session mutex is held.
Result<Uuid> session_profile_id(const AppState& state) {
    if (!state.server_session) return AppError::NotConnectedToServer();
    std::lock_guard lock(state.server_session->mutex);
    if (!state.server_session->value) return AppError::NotConnectedToServer();
    return state.server_session->value->profile_id;
}

// A step's error is null on success, so the page can tell succeeded steps by that field alone; the
// list keeps the plan's order.
Json BulkRunResult::to_json() const {
    Json j = Json::object();
    j["runId"] = run_id;
    j["status"] = status;
    Json list = Json::array();
    for (const auto& o : steps) {
        Json item = Json::object();
        item["step"] = bulk::to_json(o.step);
        item["error"] = o.error ? command_error_to_json(*o.error) : Json(nullptr);
        list.push_back(std::move(item));
    }
    j["steps"] = std::move(list);
    return j;
}

Result<void> perform_step(const ApiClient& client, const BulkStep& step, std::string_view target_email,
                          std::string_view target_label) {
    // The step is checked again even though run() checked the whole plan, so a direct caller also
    // gets InvalidRequestData before any request.
    if (auto fault = step_fault(step)) return AppError::InvalidRequestData(std::move(*fault));
    return std::visit(
        [&](const auto& s) -> Result<void> {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, RemoveFromGroup>) {
                return delete_group_member(client, s.group_id, target_email);
            } else if constexpr (std::is_same_v<T, AddToGroup>) {
                // The request succeeding is not taken as the step's outcome; check_add_failures
                // decides it from the returned AddMembersOutcome.
                PALVORIA_TRY(AddMembersOutcome added,
                             post_group_members(client, s.group_id, {std::string(target_email)}));
                return check_add_failures(added);
            } else if constexpr (std::is_same_v<T, Deactivate>) {
                UserUpdateInput change;
                change.is_active = false;
                // Only is_active is set in the update; the decoded user is discarded, and the step
                // succeeds once put_user does.
                PALVORIA_TRY(DecodedUser user, put_user(client, target_email, change));
                (void)user;
                return ok();
            } else if constexpr (std::is_same_v<T, RevokeLink>) {
                // value() is reached only for kinds step_fault accepted, so parse_link_kind has
                // already succeeded for this text.
                return delete_link(client, parse_link_kind(s.link_kind).value(), s.token);  // known: step_fault
            } else if constexpr (std::is_same_v<T, RevokeShare>) {
                return delete_share(client, s.repo_id,
                                    ShareTarget::user(std::string(target_email), std::string(target_label)));
            } else {
                // The static_assert turns a new variant alternative into a compile error instead
                // of letting it fall into the transfer branch.
                static_assert(std::is_same_v<T, TransferLibrary>);
                LibraryUpdate change;
                change.owner = s.new_owner;
                change.reshare = s.reshare;
                PALVORIA_TRY(CheckedLibrary library, put_library(client, s.repo_id, change));
                (void)library;
                return ok();
            }
        },
        step);
}

Result<BulkRunResult> run(AppState& state, const BulkPlan& plan, std::shared_ptr<ChannelSink> progress,
                          const RunOptions& options) {
    // try_to_lock makes a second concurrent call in this process fail at once with
    // BulkAlreadyRunning instead of waiting.
    std::unique_lock gate(*state.bulk_gate, std::try_to_lock);
    if (!gate.owns_lock()) return AppError::BulkAlreadyRunning();
    // Declared before the lock is taken so that, once held, the file lock lasts until run()
    // returns on every path, early errors included.
    RunLock run_lock;
    PALVORIA_TRY(auto lock_path, run_lock_path_of(state));
    if (lock_path) {
        PALVORIA_TRY(bool taken, run_lock.take(*lock_path));
        if (!taken) return AppError::BulkAlreadyRunning();
    }

    // The checks come after both locks, so a busy run is reported before any fault in the plan,
    // and nothing is written until every check passes.
    if (!is_trimmed_address(plan.target_email)) return AppError::EmptyUsername();
    if (auto bad = first_faulty_step(plan)) return AppError::InvalidRequestData(std::move(*bad));
    PALVORIA_TRY(Uuid profile_id, session_profile_id(state));
    PALVORIA_TRY(ApiClient client, client_from_state(state));
    const std::string target_email = plan.target_email;
    const std::string target_label = plan.target_label;

    ProgressReporter reporter(std::move(progress), options.clock);

    // The journal insert has its own scope, so the database lock is dropped before the first
    // server request.
    std::int64_t run_id = 0;
    {
        PALVORIA_TRY(auto db, state.db->lock_or_error());
        PALVORIA_TRY(run_id, insert_bulk_run(*db, profile_id.to_string(), plan, Timestamp::now()));
    }

    // The count is clamped to the u32 range the reporter takes, so a plan longer than 4294967295
    // steps reports that maximum instead of a wrapped count.
    const auto total = plan.steps.size() > std::numeric_limits<std::uint32_t>::max()
                           ? std::numeric_limits<std::uint32_t>::max()
                           : static_cast<std::uint32_t>(plan.steps.size());
    reporter.phase(std::string(kExecutingPhase), total);

    BulkRunResult result;
    result.run_id = run_id;
    result.steps.reserve(plan.steps.size());
    bool any_failed = false;
    // seq is the step's position in the plan and identifies its journal entry.
    std::uint32_t seq = 0;
    for (const auto& step : plan.steps) {
        std::optional<CommandError> error;
        // A failed step becomes a CommandError and the loop continues; any_failed only chooses the
        // final status.
        if (auto done = perform_step(client, step, target_email, target_label); !done) {
            error = to_command_error(done.error());
            any_failed = true;
        }
        {
            // The database lock is taken per step and released before the next request, so it is
            // not held across the whole run.
            auto db = state.db->lock_or_error();
            if (!db) return std::move(db).error();
            // Only a successful step gets a settled text; a failed one stores its error instead.
            const auto settled = error ? std::nullopt : settled_step_text(step);
            // A failed journal write returns at once, leaving the run row unfinished and the
            // remaining steps unrun.
            if (auto recorded = update_bulk_step(*db.value(), run_id, seq, error, settled); !recorded)
                return std::move(recorded).error();
        }
        // Progress advances only after the outcome is written, so every step reported as done is
        // already in the journal.
        reporter.advance();
        result.steps.push_back(StepOutcome{step, std::move(error)});
        ++seq;
    }
    reporter.finish();

    // A single failed step is enough to give the whole run the with-failures status.
    result.status = std::string(any_failed ? kRunCompletedWithFailures : kRunCompleted);
    {
        auto db = state.db->lock_or_error();
        if (!db) return std::move(db).error();
        if (auto closed = finish_bulk_run(*db.value(), run_id, result.status, Timestamp::now()); !closed)
            return std::move(closed).error();
    }
    return result;
}

}  // namespace palvoria::bulk
