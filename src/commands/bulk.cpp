// Commands of bulk onboarding and offboarding: the two planners, the executor
// and the run log. The work itself is in src/bulk/.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "api/address_rules.h"
#include "api/server_session.h"
#include "bulk/journal.h"
#include "bulk/planner.h"
#include "bulk/records.h"
#include "bulk/run.h"
#include "commands/registry.h"
#include "db/database.h"

namespace palvoria {

namespace {

// A bulk record reader as an argument reader: its failure becomes the shell's
// plain-text argument error.
template <class F>
auto argument_reader(F read) {
    // The reader is moved into the returned lambda, so each argument reader owns its own copy and
    // decode_json runs it over the argument's JSON value.
    return [read = std::move(read)](const Json& v) {
        auto decoded = json_read::decode_json(v, read);
        // A decode failure is thrown rather than returned, because an argument reader has to yield
        // the decoded value itself.
        if (!decoded.ok()) throw ArgTypeError(decoded.error().text());
        return std::move(decoded).value();
    };
}

}  // namespace

// All arguments are read and validated before with_client is reached, so a bad email or new owner
// is reported without any server request.
CommandOutcome cmd_plan_offboarding(AppState& state, const Args& args) {
    const std::string email_arg = args.string("email");
    const std::string label = args.string("targetLabel");
    const std::optional<std::string> new_owner_arg = args.opt_string("newOwner");
    const bool reshare = args.boolean("reshare");
    PALVORIA_TRY(const std::string email, existing_account_email(email_arg));
    std::optional<std::string> new_owner;
    // newOwner is optional; when it is absent, new_owner stays empty and the planner receives
    // std::nullopt.
    if (new_owner_arg) {
        PALVORIA_TRY(new_owner, validate_owner(*new_owner_arg));
    }
    return with_client(state, [&](const ApiClient& client) -> Result<Json> {
        return bulk::to_json(bulk::plan_offboarding(client, email, label, new_owner, reshare));
    });
}

CommandOutcome cmd_plan_onboarding(AppState& state, const Args& args) {
    const std::string email_arg = args.string("email");
    const std::string label = args.string("targetLabel");
    // groups must be a JSON array of group picks; one element that read_group_pick rejects fails
    // the whole argument.
    const auto picks = args.decode<std::vector<bulk::GroupPick>>(
        "groups", argument_reader(json_read::array_of(bulk::read_group_pick)));
    PALVORIA_TRY(const std::string email, existing_account_email(email_arg));
    return with_client(state, [&](const ApiClient& client) -> Result<Json> {
        return bulk::to_json(bulk::plan_onboarding(client, email, label, picks));
    });
}

CommandOutcome cmd_execute_bulk_plan(AppState& state, const Args& args) {
    // The plan comes back from the caller as JSON and is decoded again with read_bulk_plan before
    // it runs.
    const auto plan = args.decode<bulk::BulkPlan>("plan", argument_reader(bulk::read_bulk_plan));
    auto progress = args.channel("onProgress");
    // bulk::run takes the whole application state rather than a client, and the progress channel
    // is moved into it.
    PALVORIA_TRY(bulk::BulkRunResult result, bulk::run(state, plan, std::move(progress)));
    return result.to_json();
}

CommandOutcome cmd_list_bulk_runs(AppState& state, const Args& args) {
    const std::uint32_t page = args.u32("page");
    const std::uint32_t per_page = args.u32("perPage");
    // Both the count and the page are filtered by the session's profile id, in its text form.
    PALVORIA_TRY(const Uuid profile_id, bulk::session_profile_id(state));
    const std::string profile = profile_id.to_string();
    // The database lock is held from here until the function returns, so the total and the page
    // are both read under the same lock.
    PALVORIA_TRY(auto db, state.db->lock_or_error());
    PALVORIA_TRY(const std::uint32_t total, bulk::count_bulk_runs(*db, profile));
    // page_offset turns page and perPage into a row offset; the total is counted separately so the
    // caller can work out the number of pages.
    PALVORIA_TRY(auto runs, bulk::bulk_runs_page(*db, profile, per_page, bulk::page_offset(page, per_page)));
    Json out = Json::object();
    Json list = Json::array();
    for (const auto& r : runs) list.push_back(r.to_json());
    out["runs"] = std::move(list);
    out["totalCount"] = total;
    return out;
}

CommandOutcome cmd_list_bulk_run_steps(AppState& state, const Args& args) {
    const std::int64_t run_id = args.i64("runId");
    PALVORIA_TRY(const Uuid profile_id, bulk::session_profile_id(state));
    PALVORIA_TRY(auto db, state.db->lock_or_error());
    // Steps are looked up by the run id together with the session's profile.
    PALVORIA_TRY(auto steps, bulk::bulk_run_steps(*db, run_id, profile_id.to_string()));
    Json out = Json::array();
    for (const auto& s : steps) out.push_back(s.to_json());
    return out;
}

}  // namespace palvoria
