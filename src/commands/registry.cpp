/*
 * Connects command ids to their names and handlers, and names back to ids. The two tables are
 * expanded from PALVORIA_COMMANDS in the same order as the CommandId enumerators, so an id's
 * numeric value indexes both directly. find_command is written by hand. A name is found only if it
 * is listed under the case for its byte length. A command missing there is never found, even
 * though its name and handler are in the tables.
 */
#include "commands/registry.h"

#include <array>
#include <initializer_list>
#include <utility>

namespace palvoria {

namespace {

// Each entry is the stringised command name, so kNames[id] equals the enumerator's spelling:
// CommandId::connect gives "connect".
constexpr std::array<std::string_view, kCommandCount> kNames = {
#define PALVORIA_X(name, area) #name,
    PALVORIA_COMMANDS(PALVORIA_X)
#undef PALVORIA_X
};

// One pointer to each cmd_<name> declared through the same list, so this table's size and order
// match kNames and the enum.
constexpr std::array<CommandHandler, kCommandCount> kHandlers = {
#define PALVORIA_X(name, area) &cmd_##name,
    PALVORIA_COMMANDS(PALVORIA_X)
#undef PALVORIA_X
};

using Candidate = std::pair<std::string_view, CommandId>;

// The candidates all have the name's length: a plain byte comparison each.
std::optional<CommandId> pick(std::string_view name, std::initializer_list<Candidate> candidates) noexcept {
    // Scans in list order and returns the first equal name. Names within one case are all
    // distinct, so their order does not change the result.
    for (const auto& [candidate, id] : candidates)
        if (candidate == name) return id;
    return std::nullopt;
}

}  // namespace

// There is no range check: the id must be one of the enumerators, since it is used directly as the
// array index.
std::string_view command_name(CommandId id) noexcept {
    return kNames[static_cast<std::size_t>(id)];
}

// Same precondition as command_name; the pointer returned is the handler declared for that
// command.
CommandHandler command_handler(CommandId id) noexcept {
    return kHandlers[static_cast<std::size_t>(id)];
}

// Example: "connect" has length 7 and matches its one candidate. "Connect" also has length 7 but
// differs in its first byte, so the result is nullopt. Lengths with no case, such as 9 or anything
// above 25, go straight to default.
std::optional<CommandId> find_command(std::string_view name) noexcept {
    using enum CommandId;
    // Each case must hold exactly the names of that many bytes. A name placed under the wrong
    // length can never match, because pick compares whole strings.
    switch (name.size()) {
        case 7:
            return pick(name, {
                {"connect", connect},
            });
        case 8:
            return pick(name, {
                {"sign_out", sign_out},
                {"get_link", get_link},
            });
        case 10:
            return pick(name, {
                {"disconnect", disconnect},
                {"list_users", list_users},
                {"list_links", list_links},
                {"nas_status", nas_status},
            });
        case 11:
            return pick(name, {
                {"create_user", create_user},
                {"update_user", update_user},
                {"delete_user", delete_user},
                {"list_groups", list_groups},
                {"revoke_link", revoke_link},
                {"nas_connect", nas_connect},
            });
        case 12:
            return pick(name, {
                {"authenticate", authenticate},
                {"search_users", search_users},
                {"create_group", create_group},
                {"rename_group", rename_group},
                {"delete_group", delete_group},
                {"list_nas_dir", list_nas_dir},
            });
        case 13:
            return pick(name, {
                {"list_profiles", list_profiles},
                {"search_groups", search_groups},
                {"purge_library", purge_library},
                {"delete_dirent", delete_dirent},
            });
        case 14:
            // The largest group: ten 14-byte names, each compared against the input in turn until
            // one is equal.
            return pick(name, {
                {"create_profile", create_profile},
                {"update_profile", update_profile},
                {"delete_profile", delete_profile},
                {"list_libraries", list_libraries},
                {"rename_library", rename_library},
                {"delete_library", delete_library},
                {"system_library", system_library},
                {"list_share_map", list_share_map},
                {"list_bulk_runs", list_bulk_runs},
                {"nas_disconnect", nas_disconnect},
            });
        case 15:
            return pick(name, {
                {"restore_library", restore_library},
                {"plan_onboarding", plan_onboarding},
                {"set_nas_enabled", set_nas_enabled},
                {"upload_nas_file", upload_nas_file},
            });
        case 16:
            return pick(name, {
                {"list_user_groups", list_user_groups},
                {"transfer_library", transfer_library},
                {"list_user_access", list_user_access},
                {"dashboard_series", dashboard_series},
                {"plan_offboarding", plan_offboarding},
                {"rename_nas_entry", rename_nas_entry},
                {"move_nas_entries", move_nas_entries},
            });
        case 17:
            return pick(name, {
                {"set_user_password", set_user_password},
                {"add_group_members", add_group_members},
                {"add_user_to_group", add_user_to_group},
                {"dashboard_devices", dashboard_devices},
                {"execute_bulk_plan", execute_bulk_plan},
                {"create_nas_folder", create_nas_folder},
                {"download_nas_file", download_nas_file},
            });
        case 18:
            return pick(name, {
                {"list_group_members", list_group_members},
                {"set_library_status", set_library_status},
                {"download_dirent_to", download_dirent_to},
                {"dashboard_overview", dashboard_overview},
                {"delete_nas_entries", delete_nas_entries},
            });
        case 19:
            return pick(name, {
                {"reset_user_password", reset_user_password},
                {"remove_group_member", remove_group_member},
                {"empty_library_trash", empty_library_trash},
                {"list_library_shares", list_library_shares},
                {"export_share_report", export_share_report},
                {"list_bulk_run_steps", list_bulk_run_steps},
                {"save_nas_connection", save_nas_connection},
                {"test_nas_connection", test_nas_connection},
            });
        case 20:
            return pick(name, {
                {"transfer_group_owner", transfer_group_owner},
                {"list_group_libraries", list_group_libraries},
                {"list_trash_libraries", list_trash_libraries},
                {"update_library_share", update_library_share},
                {"revoke_library_share", revoke_library_share},
            });
        case 21:
            return pick(name, {
                {"count_group_libraries", count_group_libraries},
                {"list_library_contents", list_library_contents},
                {"library_history_limit", library_history_limit},
                {"delete_nas_connection", delete_nas_connection},
            });
        case 22:
            return pick(name, {
                {"set_group_member_admin", set_group_member_admin},
                {"remove_user_from_group", remove_user_from_group},
            });
        case 23:
            return pick(name, {
                {"set_profile_stats_range", set_profile_stats_range},
            });
        case 24:
            return pick(name, {
                {"search_libraries_by_name", search_libraries_by_name},
                {"upload_to_system_library", upload_to_system_library},
            });
        case 25:
            return pick(name, {
                {"search_libraries_by_owner", search_libraries_by_owner},
                {"set_library_history_limit", set_library_history_limit},
            });
        // Any other length, including an empty name, is no command.
        default:
            return std::nullopt;
    }
}

}  // namespace palvoria
