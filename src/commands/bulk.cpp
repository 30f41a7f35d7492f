// Commands of bulk onboarding and offboarding. Bodies not built yet read their arguments and
// answer not_available_yet (see commands/registry.h).
#include "commands/registry.h"

namespace palvoria {

CommandOutcome cmd_plan_offboarding(AppState& /*state*/, const Args& args) {
    (void)args.string("email");
    (void)args.string("targetLabel");
    (void)args.opt_string("newOwner");
    (void)args.boolean("reshare");
    return not_available_yet(args);
}

CommandOutcome cmd_plan_onboarding(AppState& /*state*/, const Args& args) {
    (void)args.string("email");
    (void)args.string("targetLabel");
    (void)args.array("groups");
    return not_available_yet(args);
}

CommandOutcome cmd_execute_bulk_plan(AppState& /*state*/, const Args& args) {
    (void)args.object("plan");
    (void)args.channel("onProgress");
    return not_available_yet(args);
}

CommandOutcome cmd_list_bulk_runs(AppState& /*state*/, const Args& args) {
    (void)args.u32("page");
    (void)args.u32("perPage");
    return not_available_yet(args);
}

CommandOutcome cmd_list_bulk_run_steps(AppState& /*state*/, const Args& args) {
    (void)args.i64("runId");
    return not_available_yet(args);
}

}  // namespace palvoria
