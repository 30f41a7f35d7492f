// Commands of shares, links and access. Bodies not built yet read their arguments and
// answer not_available_yet (see commands/registry.h).
#include "commands/registry.h"

namespace palvoria {

CommandOutcome cmd_list_links(AppState& /*state*/, const Args& args) {
    (void)args.string("kind");
    (void)args.u32("page");
    (void)args.u32("perPage");
    (void)args.opt_string("orderBy");
    (void)args.opt_string("direction");
    return not_available_yet(args);
}

CommandOutcome cmd_get_link(AppState& /*state*/, const Args& args) {
    (void)args.string("kind");
    (void)args.string("token");
    return not_available_yet(args);
}

CommandOutcome cmd_revoke_link(AppState& /*state*/, const Args& args) {
    (void)args.string("kind");
    (void)args.string("token");
    return not_available_yet(args);
}

CommandOutcome cmd_list_library_shares(AppState& /*state*/, const Args& args) {
    (void)args.string("repoId");
    return not_available_yet(args);
}

CommandOutcome cmd_update_library_share(AppState& /*state*/, const Args& args) {
    (void)args.string("repoId");
    (void)args.object("target");
    (void)args.string("permission");
    return not_available_yet(args);
}

CommandOutcome cmd_revoke_library_share(AppState& /*state*/, const Args& args) {
    (void)args.string("repoId");
    (void)args.object("target");
    return not_available_yet(args);
}

CommandOutcome cmd_list_share_map(AppState& /*state*/, const Args& args) {
    (void)args.channel("onProgress");
    return not_available_yet(args);
}

CommandOutcome cmd_list_user_access(AppState& /*state*/, const Args& args) {
    (void)args.string("email");
    return not_available_yet(args);
}

CommandOutcome cmd_export_share_report(AppState& /*state*/, const Args& args) {
    (void)args.string("path");
    (void)args.object("report");
    return not_available_yet(args);
}

}  // namespace palvoria
