// The list replies of the groups area are written as JSON text; the text is
// the compact dump of the record trees, byte for byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "api/admin_groups.h"
#include "harness.h"
#include "support/writer_texts.h"

namespace palvoria::groups_test {
namespace {

using ::testing::HasSubstr;
using namespace writer_texts;

// Builds a Timestamp from seconds and optional nanoseconds, defaulting to whole seconds.
Timestamp at(std::int64_t seconds, std::uint32_t nanos = 0) { return Timestamp{seconds, nanos}; }

// The NUL is added with std::string(1, '\0') because a string literal would end there. The text
// mixes a quote, a backslash, control bytes, DEL and multi-byte UTF-8, so each writer must escape
// them exactly as dump() does.
const std::string kText = "q\"b\\s" + std::string(1, '\0') + "\x01\x1f\b\f\n\r\t\x7f\xe2\x80\xa8 \xc3\x96 \xf0\x9f\x98\x80";

// Each streaming writer must produce the same bytes as dumping the record's tree. The records
// range from default-constructed to extreme values: kMax and kMin ids, a negative timestamp with
// nanoseconds, an unset optional, the largest uint64 size, and 9007199254740993, which a double
// cannot hold exactly.
TEST(GroupRecordWriters, WriteWhatTheTreesDump) {
    for (const Group& g : {Group{}, Group{kMax, kText, kText, kText, at(1'700'000'000, 5'000'000)},
                           Group{kMin, "", "o@x", "\xc3\xa9", at(-1, 999'999'999)}, Group{-1, "a", "", "", at(0)}}) {
        EXPECT_EQ(written(g, write_group), to_json(g).dump());
    }
    for (const MemberRecord& m :
         {MemberRecord{}, MemberRecord{kText, kText, kText, kText, true, GroupRole::Owner},
          MemberRecord{"m@x", "", std::string(), "", false, GroupRole::Admin},
          MemberRecord{"m@x", "M", std::nullopt, "l", true, GroupRole::Member}}) {
        EXPECT_EQ(written(m, write_member), to_json(m).dump());
    }
    for (const UserGroup& g : {UserGroup{}, UserGroup{kMax, kText, kText, kText, at(253'402'300'799, 1), GroupRole::Admin},
                               UserGroup{kMin, "", "", "", std::nullopt, GroupRole::Owner}}) {
        EXPECT_EQ(written(g, write_user_group), to_json(g).dump());
    }
    for (const GroupLibrary& l :
         {GroupLibrary{}, GroupLibrary{kText, kText, std::numeric_limits<std::uint64_t>::max(), kText,
                                       parse_share_permission(kText), true},
          GroupLibrary{"r", "", 0, "", parse_share_permission("rw"), false},
          GroupLibrary{"r", "n", 9'007'199'254'740'993u, "s", parse_share_permission(""), true}}) {
        EXPECT_EQ(written(l, write_group_library), to_json(l).dump());
    }
}

// One command run checked against its expected tree. The body is handed both to the fake server
// and to tree, so the expected text is derived from the same input through the parsing functions.
struct Case {
    const char* name;
    CommandHandler handler;
    const char* command;
    Json args;
    const char* path;
    std::string body;
    // What the reply was as a tree, from the same server body.
    std::function<Json(const std::string& body)> tree;
};

// Converts each record with to_json, keeping their order.
template <class T>
Json tree_array(const std::vector<T>& items) {
    Json out = Json::array();
    for (const auto& item : items) out.push_back(to_json(item));
    return out;
}

// Groups arrive raw and pass through group_from_raw before to_json, matching the path the list
// commands take.
Json group_tree(const std::vector<admin_groups::RawGroup>& groups) {
    Json out = Json::array();
    for (const auto& g : groups) out.push_back(to_json(group_from_raw(g)));
    return out;
}

// Covers both extreme ids, a null and an absent created_at, two date formats and strings from
// odd(), spliced in to test escaping.
const std::string kGroups = R"([
    {"id": 9223372036854775807, "name": ")" + odd() + R"(", "owner": ")" + odd("o") + R"(", "owner_name": ")" + odd("n") +
                            R"(", "created_at": "2024-01-02T03:04:05.123456Z"},
    {"id": -9223372036854775808, "created_at": null},
    {"id": 0, "name": "Ä", "owner": "o@x", "created_at": "2024-03-01 12:00:00 +02:00"}])";

const std::string kMembers = R"([
    {"email": ")" + odd("e") + R"(", "name": ")" + odd() + R"(", "contact_email": ")" + odd("c") + R"(", "login_id": ")" +
                             odd("l") + R"(", "is_admin": true, "role": "Owner"},
    {"email": "m@x", "contact_email": null, "role": "Member"},
    {"email": "n@x", "role": "Admin", "is_admin": false}])";

// Each command is run once with full data and, where one exists, once with an empty reply.
std::vector<Case> cases() {
    return {
        {"list_groups", cmd_list_groups, "list_groups", {{"page", 7}, {"perPage", 4294967295u}},
         "api/v2.1/admin/groups/",
         R"({"groups": )" + kGroups + R"(, "page_info": {"has_next_page": true, "current_page": 4294967295}})",
         [](const std::string& body) {
             // currentPage comes from page_info, but perPage echoes the argument 4294967295
             // because the reply does not carry it.
             auto list = parse_group_list(body).value();
             Json out = Json::object();
             out["groups"] = group_tree(list.groups);
             out["hasNextPage"] = list.page_info.has_next_page;
             out["currentPage"] = list.page_info.current_page;
             out["perPage"] = 4294967295u;
             return out;
         }},
        {"list_groups, empty", cmd_list_groups, "list_groups", {{"page", 1}, {"perPage", 0}}, "api/v2.1/admin/groups/",
         R"({"page_info": {"has_next_page": false, "current_page": 1}})",
         [](const std::string&) {
             // A reply without a groups key lists no groups rather than failing.
             return Json::parse(R"({"groups":[],"hasNextPage":false,"currentPage":1,"perPage":0})");
         }},
        {"search_groups", cmd_search_groups, "search_groups", {{"query", "x"}}, "api/v2.1/admin/groups/",
         R"({"groups": )" + kGroups + "}",
         [](const std::string& body) { return group_tree(parse_group_search(body).value()); }},
        {"search_groups, none", cmd_search_groups, "search_groups", {{"query", "x"}}, "api/v2.1/admin/groups/", "{}",
         [](const std::string&) { return Json::array(); }},
        {"list_group_members, total", cmd_list_group_members, "list_group_members",
         {{"groupId", -9}, {"page", 1}, {"perPage", 2}}, "api/v2.1/admin/groups/-9/members/",
         R"({"group_id": -9223372036854775808, "group_name": ")" + odd() +
             R"(", "total_count": 18446744073709551615, "members": )" + kMembers + "}",
         [](const std::string& body) {
             // hasNext is recomputed with the same helper and the arguments page 1 and perPage 2.
             // The total is the largest uint64, so it must pass through without loss.
             auto page = read_member_page(body).value();
             Json out = Json::object();
             out["groupId"] = page.group_id;
             out["groupName"] = page.group_name;
             out["members"] = tree_array(page.members);
             out["hasNext"] = member_page_has_next(1, 2, page.members.size(), page.paging.total);
             out["totalCount"] = page.paging.total;
             return out;
         }},
        {"list_group_members, page info", cmd_list_group_members, "list_group_members",
         {{"groupId", 9}, {"page", 2}, {"perPage", 3}}, "api/v2.1/admin/groups/9/members/",
         R"({"group_id": 9223372036854775807, "page_info": {"has_next_page": true}, "members": )" + kMembers + "}",
         [](const std::string& body) {
             // Without a total_count, hasNext follows page_info's true and totalCount is null; a
             // missing group_name is left to read_member_page.
             auto page = read_member_page(body).value();
             Json out = Json::object();
             out["groupId"] = page.group_id;
             out["groupName"] = page.group_name;
             out["members"] = tree_array(page.members);
             out["hasNext"] = true;
             out["totalCount"] = nullptr;
             return out;
         }},
        {"list_group_libraries", cmd_list_group_libraries, "list_group_libraries", {{"groupId", 3}},
         "api/v2.1/admin/groups/3/libraries/",
         R"({"libraries": [
            {"repo_id": ")" + odd("r") + R"(", "name": ")" + odd() + R"(", "size": 9223372036854775807, "shared_by_name": ")" +
             odd("s") + R"(", "permission": ")" + odd("p") + R"(", "encrypted": true},
            {"permission": "rw", "size": -9223372036854775808},
            {"permission": "r", "size": 9007199254740993, "name": "😀"}]})",
         [](const std::string& body) { return tree_array(parse_group_libraries(body).value()); }},
        {"list_user_groups", cmd_list_user_groups, "list_user_groups", {{"email", "u@x"}},
         "api/v2.1/admin/users/u%40x/groups/",
         R"({"group_list": [
            {"id": 9223372036854775807, "name": ")" + odd() + R"(", "owner_email": ")" + odd("o") + R"(", "owner_name": ")" +
             odd("n") + R"(", "role": "Owner", "created_at": "2024-03-01 12:00:00 +02:00"},
            {"id": -9223372036854775808, "owner_email": "", "role": "Member", "created_at": null},
            {"id": -1, "role": "Admin", "owner_email": "é@x"}]})",
         [](const std::string& body) { return tree_array(parse_user_groups(body).value()); }},
    };
}

// A fresh harness per case keeps each case's route and requests apart.
TEST(GroupListReplies, AreTheTreesDumpByteForByte) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.server.on("GET", c.path, raw_json(200, c.body));
        const std::string text = text_of(h.run(c.handler, c.command, c.args));
        // The handler's text must match the tree's compact dump byte for byte, not merely parse to
        // an equal value.
        EXPECT_EQ(text, c.tree(c.body).dump());
        // The body is read as the page reads it.
        EXPECT_NO_THROW((void)Json::parse(text));
        // Whenever a body contains the odd text, the reply must contain its escaped form, so the
        // special characters cannot pass through raw.
        if (c.body.find(kOdd) != std::string::npos) EXPECT_THAT(text, HasSubstr(kOddEscapes));
    }
}

}  // namespace
}  // namespace palvoria::groups_test
