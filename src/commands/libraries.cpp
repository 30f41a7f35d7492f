// Commands of libraries, their contents and the trash. Bodies not built yet read their arguments and
// answer not_available_yet (see commands/registry.h).
#include "commands/registry.h"

namespace palvoria {

CommandOutcome cmd_list_libraries(AppState& /*state*/, const Args& args) {
    (void)args.u32("page");
    (void)args.u32("perPage");
    (void)args.opt_string("orderBy");
    return not_available_yet(args);
}

CommandOutcome cmd_search_libraries_by_name(AppState& /*state*/, const Args& args) {
    (void)args.string("query");
    return not_available_yet(args);
}

CommandOutcome cmd_search_libraries_by_owner(AppState& /*state*/, const Args& args) {
    (void)args.string("owner");
    return not_available_yet(args);
}

CommandOutcome cmd_rename_library(AppState& /*state*/, const Args& args) {
    (void)args.string("repoId");
    (void)args.string("newName");
    return not_available_yet(args);
}

CommandOutcome cmd_set_library_status(AppState& /*state*/, const Args& args) {
    (void)args.string("repoId");
    (void)args.string("status");
    return not_available_yet(args);
}

CommandOutcome cmd_transfer_library(AppState& /*state*/, const Args& args) {
    (void)args.string("repoId");
    (void)args.string("newOwner");
    (void)args.boolean("reshare");
    return not_available_yet(args);
}

CommandOutcome cmd_delete_library(AppState& /*state*/, const Args& args) {
    (void)args.string("repoId");
    return not_available_yet(args);
}

CommandOutcome cmd_list_trash_libraries(AppState& /*state*/, const Args& args) {
    (void)args.u32("page");
    (void)args.u32("perPage");
    return not_available_yet(args);
}

CommandOutcome cmd_restore_library(AppState& /*state*/, const Args& args) {
    (void)args.string("repoId");
    return not_available_yet(args);
}

CommandOutcome cmd_purge_library(AppState& /*state*/, const Args& args) {
    (void)args.string("repoId");
    return not_available_yet(args);
}

CommandOutcome cmd_empty_library_trash(AppState& /*state*/, const Args& args) {
    return not_available_yet(args);
}

CommandOutcome cmd_list_library_contents(AppState& /*state*/, const Args& args) {
    (void)args.string("repoId");
    (void)args.string("parentDir");
    return not_available_yet(args);
}

CommandOutcome cmd_delete_dirent(AppState& /*state*/, const Args& args) {
    (void)args.string("repoId");
    (void)args.string("path");
    (void)args.string("parentDir");
    return not_available_yet(args);
}

CommandOutcome cmd_library_history_limit(AppState& /*state*/, const Args& args) {
    (void)args.string("repoId");
    return not_available_yet(args);
}

CommandOutcome cmd_set_library_history_limit(AppState& /*state*/, const Args& args) {
    (void)args.string("repoId");
    (void)args.i64("keepDays");
    return not_available_yet(args);
}

CommandOutcome cmd_system_library(AppState& /*state*/, const Args& args) {
    return not_available_yet(args);
}

CommandOutcome cmd_upload_to_system_library(AppState& /*state*/, const Args& args) {
    (void)args.string("localPath");
    (void)args.string("parentDir");
    return not_available_yet(args);
}

CommandOutcome cmd_download_dirent_to(AppState& /*state*/, const Args& args) {
    (void)args.string("repoId");
    (void)args.string("path");
    (void)args.string("targetPath");
    return not_available_yet(args);
}

}  // namespace palvoria
