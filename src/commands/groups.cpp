// Commands of groups and their members. Bodies not built yet read their arguments and
// answer not_available_yet (see commands/registry.h).
#include "commands/registry.h"

namespace palvoria {

CommandOutcome cmd_list_groups(AppState& /*state*/, const Args& args) {
    (void)args.u32("page");
    (void)args.u32("perPage");
    return not_available_yet(args);
}

CommandOutcome cmd_search_groups(AppState& /*state*/, const Args& args) {
    (void)args.string("query");
    return not_available_yet(args);
}

CommandOutcome cmd_create_group(AppState& /*state*/, const Args& args) {
    (void)args.object("input");
    return not_available_yet(args);
}

CommandOutcome cmd_rename_group(AppState& /*state*/, const Args& args) {
    (void)args.i64("groupId");
    (void)args.string("newName");
    return not_available_yet(args);
}

CommandOutcome cmd_transfer_group_owner(AppState& /*state*/, const Args& args) {
    (void)args.i64("groupId");
    (void)args.string("newOwner");
    return not_available_yet(args);
}

CommandOutcome cmd_delete_group(AppState& /*state*/, const Args& args) {
    (void)args.i64("groupId");
    return not_available_yet(args);
}

CommandOutcome cmd_count_group_libraries(AppState& /*state*/, const Args& args) {
    (void)args.i64("groupId");
    return not_available_yet(args);
}

CommandOutcome cmd_list_group_libraries(AppState& /*state*/, const Args& args) {
    (void)args.i64("groupId");
    return not_available_yet(args);
}

CommandOutcome cmd_list_group_members(AppState& /*state*/, const Args& args) {
    (void)args.i64("groupId");
    (void)args.u32("page");
    (void)args.u32("perPage");
    return not_available_yet(args);
}

CommandOutcome cmd_add_group_members(AppState& /*state*/, const Args& args) {
    (void)args.i64("groupId");
    (void)args.strings("emails");
    return not_available_yet(args);
}

CommandOutcome cmd_remove_group_member(AppState& /*state*/, const Args& args) {
    (void)args.i64("groupId");
    (void)args.string("email");
    (void)args.boolean("isOwner");
    return not_available_yet(args);
}

CommandOutcome cmd_set_group_member_admin(AppState& /*state*/, const Args& args) {
    (void)args.i64("groupId");
    (void)args.string("email");
    (void)args.boolean("isAdmin");
    (void)args.boolean("isOwner");
    return not_available_yet(args);
}

CommandOutcome cmd_list_user_groups(AppState& /*state*/, const Args& args) {
    (void)args.string("email");
    return not_available_yet(args);
}

CommandOutcome cmd_add_user_to_group(AppState& /*state*/, const Args& args) {
    (void)args.i64("groupId");
    (void)args.string("email");
    return not_available_yet(args);
}

CommandOutcome cmd_remove_user_from_group(AppState& /*state*/, const Args& args) {
    (void)args.i64("groupId");
    (void)args.string("email");
    (void)args.boolean("isOwner");
    return not_available_yet(args);
}

}  // namespace palvoria
