#pragma once
// The groups area of the admin API: group records, members and their roles,
// a user's groups, the libraries shared to a group or to a user, the status
// checks of group requests and the group-name rule.
//
// The server's wire records live in namespace admin_groups, because other
// areas have records of the same name (the libraries area has its own
// RawLibrary, the users area its own ListEnvelope). Decoder messages name
// them "struct RawLibrary", "struct ListEnvelope", … as the server's shapes.
//
// Calling order everywhere: status check, then the body reader, then the
// conversion; a body reader never sees a failed status.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/admin_users.h"
#include "api/client.h"
#include "api/json_read.h"
#include "api/server_time.h"
#include "api/shared_records.h"
#include "core/json.h"
#include "core/json_writer.h"
#include "core/result.h"

namespace palvoria {

inline constexpr std::string_view kGroupsPrefix = "api/v2.1/admin/groups/";

// "api/v2.1/admin/groups/{id}/" (a decimal id, minus sign included).
std::string group_path(std::int64_t group_id);
// The group's path followed by "members/{encoded email}/".
std::string group_member_path(std::int64_t group_id, std::string_view email);

// ------------------------------------------------------------ status checks

// 200/201 → body; 400 → GroupNameConflict ("already a group"), InvalidGroupName
// ("can only contain") or UnexpectedResponse with the server's text;
// 401 InvalidCredentials; 403 AdminRightsRevoked; 404 GroupNotFound;
// anything else "HTTP {}: {}". A body that cannot be read is Network.
Result<std::string> check_group_write_response(const Reply& reply);
// As the write check but without the 400 rule (a 400 is "HTTP 400: …").
Result<std::string> check_group_read_response(const Reply& reply);
// The users area's check with UserNotFound for 404 (403 is
// UserManagementNotPermitted): the lookups of a user's groups and shares.
inline Result<std::string> check_user_lookup_response(const Reply& reply) {
    return check_users_response(reply, AppError::UserNotFound());
}

// ------------------------------------------------------------ wire records

namespace admin_groups {

struct RawGroup {
    std::int64_t id = 0;
    std::string name;
    std::string owner;
    std::string owner_name;
    std::optional<Timestamp> created_at;
};
RawGroup read_raw_group(const json_read::Value& v);

struct RawMember {
    std::string email;
    std::string name;
    std::optional<std::string> contact_email;
    std::string login_id;
    bool is_admin = false;
    std::string role;
};
RawMember read_raw_member(const json_read::Value& v);

struct RawFailedAdd {
    std::string email;
    std::string error_msg;
};

struct RawUserGroup {
    std::int64_t id = 0;
    std::string name;
    std::string owner_email;
    std::string owner_name;
    std::string role;
    std::optional<Timestamp> created_at;
};

// A library shared to a group (the libraries area's RawLibrary is another
// record).
struct RawLibrary {
    std::string repo_id;
    std::string name;
    std::int64_t size = 0;
    std::string shared_by_name;
    std::string permission;
    bool encrypted = false;
};

// A library shared directly to a user.
struct RawBeSharedRepo {
    std::string id;
    std::string name;
    std::string owner_name;
};

}  // namespace admin_groups

// ------------------------------------------------------------ groups

struct Group {
    std::int64_t id = 0;
    std::string name;
    std::string owner;
    std::string owner_name;
    std::optional<Timestamp> created_at;
};
Group group_from_raw(const admin_groups::RawGroup& raw);
// {id, name, owner, ownerName, createdAt (RFC 3339 or null)}
Json to_json(const Group& g);
// The same record written straight as JSON text.
void write_group(JsonWriter& out, const Group& g);

struct GroupListPage {
    std::vector<admin_groups::RawGroup> groups;
    PageInfo page_info;
};

// "<" after white space → ResponseNotJson; a decoding failure →
// UnexpectedResponse with the reader's message.
Result<admin_groups::RawGroup> parse_group_body(std::string_view body);
Result<GroupListPage> parse_group_list(std::string_view body);
Result<std::vector<admin_groups::RawGroup>> parse_group_search(std::string_view body);

// The trimmed name, or EmptyGroupName, or GroupNameHasDisallowedCharacter with
// the first character that is neither Alphabetic, a number (Nd, Nl, No) nor
// one of ` -.'()_`.
Result<std::string> validate_group_name(std::string_view text);

// ------------------------------------------------------------ members

enum class GroupRole { Owner, Admin, Member };
std::string_view group_role_text(GroupRole role) noexcept;
// Exact and case-sensitive; anything else is UnknownServerData(text).
Result<GroupRole> parse_group_role(std::string_view text);

struct MemberRecord {
    std::string email;
    std::string name;
    std::optional<std::string> contact_email;
    std::string login_id;
    bool is_admin = false;
    GroupRole role = GroupRole::Member;
};
Result<MemberRecord> member_from_raw(const admin_groups::RawMember& raw);
// The GroupMember of the interface: {email, name, contactEmail, loginId,
// isAdmin, role}.
Json to_json(const MemberRecord& m);
void write_member(JsonWriter& out, const MemberRecord& m);

struct MemberPaging {
    enum class Kind { Total, HasNext };
    Kind kind = Kind::HasNext;
    std::uint64_t total = 0;  // Total
    bool has_next = false;    // HasNext
};

struct MemberPage {
    std::int64_t group_id = 0;
    std::string group_name;
    std::vector<MemberRecord> members;
    MemberPaging paging;
};

// Decodes the members listing; neither total_count nor page_info is
// UnknownServerData("total_count, page_info"), checked before the roles.
Result<MemberPage> read_member_page(std::string_view body);
Result<MemberPage> get_group_members(const ApiClient& client, std::int64_t group_id,
                                     std::uint32_t page, std::uint32_t per_page);
// Whether a page of a Total listing leaves members after it.
bool member_page_has_next(std::uint32_t page, std::uint32_t per_page, std::size_t on_page,
                          std::uint64_t total) noexcept;

struct FailedMemberAdd {
    std::string email;
    std::string error_msg;
};

struct AddMembersOutcome {
    std::vector<MemberRecord> added;
    std::vector<FailedMemberAdd> failed;
};

// One "email" pair per entry, unchanged (no trimming, duplicates and empty
// texts kept). A reply listing refusals is still a success here.
Result<AddMembersOutcome> post_group_members(const ApiClient& client, std::int64_t group_id,
                                             const std::vector<std::string>& emails);
// MemberAddRejected with the first refusal's error_msg, when there is one.
Result<void> check_add_failures(const AddMembersOutcome& outcome);
// `email` is used unchanged; callers trim it. The reply is judged by
// accept_dropped_body (api/shared_records.h).
Result<void> delete_group_member(const ApiClient& client, std::int64_t group_id,
                                 std::string_view email);
Result<MemberRecord> put_group_member_admin(const ApiClient& client, std::int64_t group_id,
                                            std::string_view email, bool is_admin);

// ------------------------------------------------------------ a user's groups

struct UserGroup {
    std::int64_t id = 0;
    std::string name;
    std::string owner;
    std::string owner_name;
    std::optional<Timestamp> created_at;
    GroupRole role = GroupRole::Member;
};
// {id, name, owner, ownerName, createdAt, role}
Json to_json(const UserGroup& g);
void write_user_group(JsonWriter& out, const UserGroup& g);

// `email` is used as given (callers trim it).
Result<std::vector<UserGroup>> get_user_groups(const ApiClient& client, std::string_view email);
// The reply body of that lookup, once its status has passed.
Result<std::vector<UserGroup>> parse_user_groups(std::string_view body);

// ------------------------------------------------------------ libraries

struct GroupLibrary {
    std::string repo_id;
    std::string name;
    std::uint64_t size = 0;  // a server size of 0 or below is 0
    std::string shared_by_name;
    SharePermission permission = parse_share_permission("r");
    bool encrypted = false;
};
// {repoId, name, size, sharedByName, permission, encrypted}
Json to_json(const GroupLibrary& l);
void write_group_library(JsonWriter& out, const GroupLibrary& l);

Result<std::vector<GroupLibrary>> get_group_libraries(const ApiClient& client,
                                                      std::int64_t group_id);
Result<std::vector<GroupLibrary>> parse_group_libraries(std::string_view body);
// `email` is used as given (callers trim it).
Result<std::vector<admin_groups::RawBeSharedRepo>> get_user_shared_repos(
    const ApiClient& client, std::string_view email);
Result<std::vector<admin_groups::RawBeSharedRepo>> parse_user_shared_repos(std::string_view body);

}  // namespace palvoria
