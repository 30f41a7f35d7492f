/*
 * Holds the constant permission table for the shell's own commands and the check that each
 * incoming call goes through. The table lists 99 "plugin:" command names in strict order, all
 * sharing one grant for the local origin and the window labelled "main". Static assertions hold
 * the order and the count at compile time, because lookups use binary search. acl_allows passes
 * non-shell commands straight to the origin test and consults the denied list before the allowed
 * one. grant_matches compares a single grant with the caller's origin, using glob_match on the
 * window and webview labels.
 */
#include "shell/acl.h"

#include <algorithm>
#include <array>

namespace palvoria {

namespace {

constexpr std::string_view kMainWindow[] = {"main"};
// One grant: the local origin is required, the window label is matched against "main", and there
// are no webview patterns, so the webview label never decides.
constexpr CommandGrant kMainLocalGrant[] = {{true, kMainWindow, {}}};
// All 99 entries point at this single grant through the span.
constexpr std::span<const CommandGrant> kMainLocal = kMainLocalGrant;

// The shell core's default set of its nine groups (the window group: queries
// and the maximise toggle only), the dialog plugin's open and save, the
// process plugin's restart and the updater's default set. 99 keys, sorted.
constexpr PermissionTable::Entry kAllowed[] = {
    {"plugin:app|bundle_type", kMainLocal},
    {"plugin:app|identifier", kMainLocal},
    {"plugin:app|name", kMainLocal},
    {"plugin:app|register_listener", kMainLocal},
    {"plugin:app|remove_listener", kMainLocal},
    {"plugin:app|shell_version", kMainLocal},
    {"plugin:app|supports_multiple_windows", kMainLocal},
    {"plugin:app|version", kMainLocal},
    {"plugin:dialog|open", kMainLocal},
    {"plugin:dialog|save", kMainLocal},
    {"plugin:event|emit", kMainLocal},
    {"plugin:event|emit_to", kMainLocal},
    {"plugin:event|listen", kMainLocal},
    {"plugin:event|unlisten", kMainLocal},
    {"plugin:image|from_bytes", kMainLocal},
    {"plugin:image|from_path", kMainLocal},
    {"plugin:image|new", kMainLocal},
    {"plugin:image|rgba", kMainLocal},
    {"plugin:image|size", kMainLocal},
    {"plugin:menu|append", kMainLocal},
    {"plugin:menu|create_default", kMainLocal},
    {"plugin:menu|get", kMainLocal},
    {"plugin:menu|insert", kMainLocal},
    {"plugin:menu|is_checked", kMainLocal},
    {"plugin:menu|is_enabled", kMainLocal},
    {"plugin:menu|items", kMainLocal},
    {"plugin:menu|new", kMainLocal},
    {"plugin:menu|popup", kMainLocal},
    {"plugin:menu|prepend", kMainLocal},
    {"plugin:menu|remove", kMainLocal},
    {"plugin:menu|remove_at", kMainLocal},
    {"plugin:menu|set_accelerator", kMainLocal},
    {"plugin:menu|set_as_app_menu", kMainLocal},
    {"plugin:menu|set_as_help_menu_for_nsapp", kMainLocal},
    {"plugin:menu|set_as_window_menu", kMainLocal},
    {"plugin:menu|set_as_windows_menu_for_nsapp", kMainLocal},
    {"plugin:menu|set_checked", kMainLocal},
    {"plugin:menu|set_enabled", kMainLocal},
    {"plugin:menu|set_icon", kMainLocal},
    {"plugin:menu|set_text", kMainLocal},
    {"plugin:menu|text", kMainLocal},
    {"plugin:path|basename", kMainLocal},
    {"plugin:path|dirname", kMainLocal},
    {"plugin:path|extname", kMainLocal},
    {"plugin:path|is_absolute", kMainLocal},
    {"plugin:path|join", kMainLocal},
    {"plugin:path|normalize", kMainLocal},
    {"plugin:path|resolve", kMainLocal},
    {"plugin:path|resolve_directory", kMainLocal},
    {"plugin:process|restart", kMainLocal},
    {"plugin:resources|close", kMainLocal},
    {"plugin:tray|get_by_id", kMainLocal},
    {"plugin:tray|new", kMainLocal},
    {"plugin:tray|remove_by_id", kMainLocal},
    {"plugin:tray|set_icon", kMainLocal},
    {"plugin:tray|set_icon_as_template", kMainLocal},
    {"plugin:tray|set_icon_with_as_template", kMainLocal},
    {"plugin:tray|set_menu", kMainLocal},
    {"plugin:tray|set_show_menu_on_left_click", kMainLocal},
    {"plugin:tray|set_temp_dir_path", kMainLocal},
    {"plugin:tray|set_title", kMainLocal},
    {"plugin:tray|set_tooltip", kMainLocal},
    {"plugin:tray|set_visible", kMainLocal},
    {"plugin:updater|check", kMainLocal},
    {"plugin:updater|download", kMainLocal},
    {"plugin:updater|download_and_install", kMainLocal},
    {"plugin:updater|install", kMainLocal},
    {"plugin:webview|get_all_webviews", kMainLocal},
    {"plugin:webview|internal_toggle_devtools", kMainLocal},
    {"plugin:webview|webview_position", kMainLocal},
    {"plugin:webview|webview_size", kMainLocal},
    {"plugin:window|activity_name", kMainLocal},
    {"plugin:window|available_monitors", kMainLocal},
    {"plugin:window|current_monitor", kMainLocal},
    {"plugin:window|cursor_position", kMainLocal},
    {"plugin:window|get_all_windows", kMainLocal},
    {"plugin:window|inner_position", kMainLocal},
    {"plugin:window|inner_size", kMainLocal},
    {"plugin:window|internal_toggle_maximize", kMainLocal},
    {"plugin:window|is_always_on_top", kMainLocal},
    {"plugin:window|is_closable", kMainLocal},
    {"plugin:window|is_decorated", kMainLocal},
    {"plugin:window|is_enabled", kMainLocal},
    {"plugin:window|is_focused", kMainLocal},
    {"plugin:window|is_fullscreen", kMainLocal},
    {"plugin:window|is_maximizable", kMainLocal},
    {"plugin:window|is_maximized", kMainLocal},
    {"plugin:window|is_minimizable", kMainLocal},
    {"plugin:window|is_minimized", kMainLocal},
    {"plugin:window|is_resizable", kMainLocal},
    {"plugin:window|is_visible", kMainLocal},
    {"plugin:window|monitor_from_point", kMainLocal},
    {"plugin:window|outer_position", kMainLocal},
    {"plugin:window|outer_size", kMainLocal},
    {"plugin:window|primary_monitor", kMainLocal},
    {"plugin:window|scale_factor", kMainLocal},
    {"plugin:window|scene_identifier", kMainLocal},
    {"plugin:window|theme", kMainLocal},
    {"plugin:window|title", kMainLocal},
};

// Requires each key to be strictly greater than the one before, which rules out duplicates as well
// as disorder; either one would break the lower_bound lookup in acl_allows.
constexpr bool sorted_keys() {
    for (std::size_t i = 1; i < std::size(kAllowed); ++i)
        if (!(kAllowed[i - 1].key < kAllowed[i].key)) return false;
    return true;
}
static_assert(sorted_keys());
static_assert(std::size(kAllowed) == 99);

// The denied list is empty and own commands are unchecked, so an own command is allowed exactly
// when the call is local.
const PermissionTable kTable{kAllowed, {}, false};

// The origin flag must match first; after that, one matching webview pattern or one matching
// window pattern is enough. With kMainLocalGrant, a local call from window "main" passes and one
// from window "other" fails.
bool grant_matches(const CommandGrant& g, const CallOrigin& origin) {
    if (g.local_origin != origin.local) return false;
    for (auto p : g.webview_patterns)
        if (glob_match(p, origin.webview_label)) return true;
    for (auto p : g.window_patterns)
        if (glob_match(p, origin.window_label)) return true;
    return false;
}

}  // namespace

const PermissionTable& permission_table() { return kTable; }

// Backtracking matcher: '?' takes one character and '*' takes any run, including none. On a
// mismatch after a '*', the star is retried swallowing one more text character. Example: for "m*n"
// against "main", 'm' matches and '*' records star=1 and mark=1. 'a' and 'i' then fail against
// 'n', so mark advances to 2 and then 3. 'n' matches, the pattern is used up, and the result is
// true.
bool glob_match(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool acl_allows(const PermissionTable& table, std::string_view name, const CallOrigin& origin) {
    const bool shell_command = name.starts_with(kShellCommandPrefix);
    // Commands without the "plugin:" prefix skip the table for as long as own_commands_checked is
    // false.
    if (!shell_command && !table.own_commands_checked) return origin.local;
    auto find = [name](std::span<const PermissionTable::Entry> entries) -> const PermissionTable::Entry* {
        // Binary search over the sorted keys; only an exact name counts, so "plugin:window|title2"
        // finds nothing.
        auto it = std::lower_bound(entries.begin(), entries.end(), name,
                                   [](const auto& e, std::string_view n) { return e.key < n; });
        return it != entries.end() && it->key == name ? &*it : nullptr;
    };
    // A matching denied grant refuses the call even when an allowed grant would also match.
    if (const auto* denied = find(table.denied))
        for (const auto& g : denied->grants)
            if (grant_matches(g, origin)) return false;
    const auto* allowed = find(table.allowed);
    // A shell command missing from the allowed list is refused from every origin.
    if (!allowed) return false;
    return std::any_of(allowed->grants.begin(), allowed->grants.end(),
                       [&](const CommandGrant& g) { return grant_matches(g, origin); });
}

}  // namespace palvoria
