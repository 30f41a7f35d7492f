#pragma once
// Which of the shell's own commands ("plugin:<group>|<command>") the page may
// call, from which window and origin. A constant table: every grant is for
// the local origin (our own scheme) and the window labelled "main".

#include <span>
#include <string_view>

namespace palvoria {

struct CommandGrant {
    bool local_origin = true;
    std::span<const std::string_view> window_patterns;
    std::span<const std::string_view> webview_patterns;
};

struct PermissionTable {
    // Sorted keys, each with its grants.
    struct Entry {
        std::string_view key;
        std::span<const CommandGrant> grants;
    };
    std::span<const Entry> allowed;
    std::span<const Entry> denied;      // empty
    bool own_commands_checked = false;  // the program declares no permissions of its own
};

const PermissionTable& permission_table();

inline constexpr std::string_view kShellCommandPrefix = "plugin:";

struct CallOrigin {
    bool local;                      // the page comes from our own scheme
    std::string_view window_label;   // "main"
    std::string_view webview_label;  // "main"
};

// The check of every incoming call. A shell command must have a matching
// grant under its exact name; an own command passes from the local origin and
// is refused from any other.
bool acl_allows(const PermissionTable& table, std::string_view name, const CallOrigin& origin);

// Glob match with * and ? (the window and webview patterns).
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace palvoria
