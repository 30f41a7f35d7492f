/*
 * Checks the shell's command permission table and the allow decision built on it. The first test
 * walks every allowed entry of permission_table(). It requires a plugin:group|command key and
 * exactly one grant, for local pages in the window named main, and counts the entries per group.
 * The second test feeds acl_allows command names and call origins and compares each decision. The
 * third pins down the wildcard matcher glob_match.
 */
#include <gtest/gtest.h>

#include <map>

#include "shell/acl.h"

namespace palvoria {
namespace {

// The origin that every table grant admits: a local page whose two label fields are both main.
const CallOrigin kMain{true, "main", "main"};

TEST(Acl, TableHoldsTheGrantedGroups) {
    const auto& t = permission_table();
    EXPECT_EQ(t.allowed.size(), 99u);
    EXPECT_TRUE(t.denied.empty());
    EXPECT_FALSE(t.own_commands_checked);
    std::map<std::string, int> per_group;
    for (const auto& e : t.allowed) {
        ASSERT_TRUE(e.key.starts_with("plugin:")) << e.key;
        auto bar = e.key.find('|');
        ASSERT_NE(bar, std::string_view::npos);
        // The group name lies between the 7-character prefix and the bar: for plugin:menu|x the
        // bar is at 11, and substr(7, 11 - 7) gives menu.
        ++per_group[std::string(e.key.substr(7, bar - 7))];
        ASSERT_EQ(e.grants.size(), 1u);
        EXPECT_TRUE(e.grants[0].local_origin);
        ASSERT_EQ(e.grants[0].window_patterns.size(), 1u);
        EXPECT_EQ(e.grants[0].window_patterns[0], "main");
        EXPECT_TRUE(e.grants[0].webview_patterns.empty());
    }
    const std::map<std::string, int> expected{
        {"app", 8},  {"dialog", 2},  {"event", 4},     {"image", 5},    {"menu", 22},    {"path", 8},
        {"process", 1}, {"resources", 1}, {"tray", 12}, {"updater", 4}, {"webview", 4}, {"window", 28}};
    // The expected counts add up to 99, the size checked above, so no entry can sit in a group
    // missing from this map.
    EXPECT_EQ(per_group, expected);
}

TEST(Acl, Decisions) {
    struct Case {
        std::string_view name;
        CallOrigin origin;
        bool allowed;
    };
    const CallOrigin other_window{true, "settings", "settings"};
    const CallOrigin remote{false, "main", "main"};
    // Plugin names must match a table entry exactly, so a change of case or a trailing space is
    // refused. Names without the plugin: prefix are the program's own and the table leaves them
    // unchecked, so they pass from a local page in any window but are refused from a remote
    // origin.
    const Case cases[] = {
        {"plugin:dialog|open", kMain, true},
        {"plugin:dialog|save", kMain, true},
        {"plugin:app|version", kMain, true},
        {"plugin:process|restart", kMain, true},
        {"plugin:updater|download_and_install", kMain, true},
        {"plugin:webview|internal_toggle_devtools", kMain, true},
        {"plugin:event|emit", kMain, true},
        {"plugin:window|internal_toggle_maximize", kMain, true},
        {"plugin:process|exit", kMain, false},
        {"plugin:dialog|message", kMain, false},
        {"plugin:dialog|ask", kMain, false},
        {"plugin:dialog|confirm", kMain, false},
        {"plugin:window|close", kMain, false},
        {"plugin:window|minimize", kMain, false},
        {"plugin:window|set_title", kMain, false},
        {"plugin:window|show", kMain, false},
        {"plugin:fs|read_file", kMain, false},
        {"plugin:shell|open", kMain, false},
        {"plugin:", kMain, false},
        {"plugin:app|Version", kMain, false},
        {"plugin:app|version ", kMain, false},
        {"plugin:dialog|open", other_window, false},
        {"plugin:dialog|open", remote, false},
        {"list_profiles", kMain, true},
        {"not_a_command", kMain, true},  // own names pass; the dispatcher decides
        {"list_profiles", remote, false},
        {"list_profiles", other_window, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(acl_allows(permission_table(), c.name, c.origin), c.allowed)
            << c.name << " from " << c.origin.window_label << (c.origin.local ? " local" : " remote");
}

TEST(Acl, Glob) {
    EXPECT_TRUE(glob_match("main", "main"));
    EXPECT_FALSE(glob_match("main", "main2"));
    EXPECT_FALSE(glob_match("main", "mai"));
    EXPECT_TRUE(glob_match("m*", "main"));
    EXPECT_TRUE(glob_match("m?in", "main"));
    EXPECT_TRUE(glob_match("*", ""));
    // An empty pattern does not match a nonempty name, while a lone star also matches the empty
    // name.
    EXPECT_FALSE(glob_match("", "x"));
}

}  // namespace
}  // namespace palvoria
