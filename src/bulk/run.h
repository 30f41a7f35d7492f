#pragma once
// The executor of a confirmed bulk plan: one run at a time, the journal
// written before the first request, the steps one after another through the
// server operations of the users, groups, libraries and shares areas, every
// outcome recorded as it ends, progress on the call's channel.
//
// One run at a time holds across instances too: besides AppState.bulk_gate
// (this process) a run holds the run lock (bulk/run_lock.h) for its whole
// length, taken before its journal rows are written.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "app_state.h"
#include "bulk/records.h"
#include "bulk/run_lock.h"
#include "core/command_error.h"
#include "core/result.h"
#include "progress/channel.h"
#include "progress/progress_reporter.h"

namespace palvoria::bulk {

inline constexpr std::string_view kExecutingPhase = "bulk.executing";

struct StepOutcome {
    BulkStep step;
    std::optional<CommandError> error;
};

struct BulkRunResult {
    std::int64_t run_id = 0;
    std::string status;  // "completed" or "completedWithFailures"
    std::vector<StepOutcome> steps;

    // {runId, status, steps: [{step, error}]}
    Json to_json() const;
};

struct RunOptions {
    // The progress throttle's clock; the steady clock when empty.
    ProgressReporter::Clock clock;
};

// The profile of the connected session, copied under the session lock;
// NotConnectedToServer without one.
Result<Uuid> session_profile_id(const AppState& state);

// The server operation of one step for the plan's target. Texts are used as
// the plan gives them; a step that run() would refuse (below) fails with
// InvalidRequestData "{field}: {value}" before any request.
Result<void> perform_step(const ApiClient& client, const BulkStep& step, std::string_view target_email,
                          std::string_view target_label);

// Runs the plan. Refused before anything is written: BulkAlreadyRunning (tried
// first), EmptyUsername for an empty or untrimmed target, InvalidRequestData
// naming the first step that can never be carried out ("steps[{i}].{field}:
// {value}": a group id below 1, an empty library id, new owner or link token,
// a link kind other than "share" or "upload"), NotConnectedToServer,
// a failed journal transaction. A failed step is recorded and the run goes
// on. A journal failure after the run was written ends the call at once with
// that error as it is; the phase message sent before the first step already
// told the page that the run had begun, so it knows steps may have run.
Result<BulkRunResult> run(AppState& state, const BulkPlan& plan, std::shared_ptr<ChannelSink> progress,
                          const RunOptions& options = {});

}  // namespace palvoria::bulk
