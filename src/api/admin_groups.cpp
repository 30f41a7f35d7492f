/*
 * Implements the groups area of the admin API. Each request builds its path from group_path, sends
 * it through the client and passes the reply to a status check. Only then is the body decoded into
 * raw wire records and converted into interface records. The only conversion that can fail is the
 * role text, parsed by parse_group_role, so one entry with an unknown role fails the whole
 * listing. Records go out either as a Json value through to_json or streamed through a JsonWriter,
 * and both forms use the same keys in the same order.
 */
#include "api/admin_groups.h"


#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <fmt/format.h>

#include "api/text.h"

namespace palvoria {

using json_read::Value;

namespace {

// Turns an absent optional list into an empty vector, so a missing array field reads like an empty
// one.
template <class T>
std::vector<T> value_or_empty(std::optional<std::vector<T>> v) {
    return v ? std::move(*v) : std::vector<T>{};
}

}  // namespace

std::string group_path(std::int64_t group_id) {
    // Example: id 42 gives "api/v2.1/admin/groups/42/". The trailing slash lets "members/" and
    // "libraries/" be appended directly.
    return fmt::format("{}{}/", kGroupsPrefix, group_id);
}

std::string group_member_path(std::int64_t group_id, std::string_view email) {
    // The email goes through encode_path_segment before it is joined, since it is the one
    // caller-supplied text in the path.
    return fmt::format("{}members/{}/", group_path(group_id), encode_path_segment(email));
}

// ------------------------------------------------------------ status checks

Result<std::string> check_group_write_response(const Reply& reply) {
    // Statuses other than these three rules are handled by check_reply. The 400 rule inspects the
    // server's error text to pick a more specific error.
    return check_reply(reply, StatusRules{
        .forbidden = [] { return AppError::AdminRightsRevoked(); },
        .not_found = [] { return AppError::GroupNotFound(); },
        .bad_request = [](const std::string& body) -> std::optional<AppError> {
            // Plain, case-sensitive searches: the server's own sentences.
            std::string text = api_error_text(body);
            // The checks run in this order, so a text containing both phrases is reported as a
            // name conflict.
            if (text.find("already a group") != std::string::npos) {
                return AppError::GroupNameConflict(std::move(text));
            }
            if (text.find("can only contain") != std::string::npos) {
                return AppError::InvalidGroupName(std::move(text));
            }
            // Any other 400 keeps the server's own text rather than a generic HTTP message.
            return AppError::UnexpectedResponse(std::move(text));
        },
    });
}

Result<std::string> check_group_read_response(const Reply& reply) {
    // bad_request is null here, so a 400 on a read gets no special meaning and falls to
    // check_reply's general path.
    return check_reply(reply, StatusRules{
        .forbidden = [] { return AppError::AdminRightsRevoked(); },
        .not_found = [] { return AppError::GroupNotFound(); },
        .bad_request = nullptr,
    });
}

// ------------------------------------------------------------ wire records

namespace admin_groups {

RawGroup read_raw_group(const Value& v) {
    auto r = v.record("struct RawGroup");
    RawGroup g;
    // Only id is read with required; the texts fall back to empty.
    g.id = r.required<std::int64_t>("id");
    g.name = r.value_or<std::string>("name", "");
    g.owner = r.value_or<std::string>("owner", "");
    g.owner_name = r.value_or<std::string>("owner_name", "");
    // server_time_field fills the optional Timestamp that to_json and write_group later write as
    // RFC 3339 or null.
    g.created_at = server_time_field(r, "created_at");
    return g;
}

RawMember read_raw_member(const Value& v) {
    auto r = v.record("struct RawMember");
    RawMember m;
    // role stays raw text here and is parsed only in member_from_raw.
    m.email = r.required<std::string>("email");
    m.name = r.value_or<std::string>("name", "");
    // contact_email keeps a null apart from an empty text, and both output forms write it back as
    // null.
    m.contact_email = r.nullable<std::string>("contact_email");
    m.login_id = r.value_or<std::string>("login_id", "");
    m.is_admin = r.value_or<bool>("is_admin", false);
    m.role = r.required<std::string>("role");
    return m;
}

namespace {

RawFailedAdd read_raw_failed_add(const Value& v) {
    auto r = v.record("struct RawFailedAdd");
    RawFailedAdd f;
    // A refusal entry with missing fields still decodes, with empty texts.
    f.email = r.value_or<std::string>("email", "");
    f.error_msg = r.value_or<std::string>("error_msg", "");
    return f;
}

RawUserGroup read_raw_user_group(const Value& v) {
    auto r = v.record("struct RawUserGroup");
    RawUserGroup g;
    g.id = r.required<std::int64_t>("id");
    g.name = r.value_or<std::string>("name", "");
    g.owner_email = r.required<std::string>("owner_email");
    g.owner_name = r.value_or<std::string>("owner_name", "");
    g.role = r.required<std::string>("role");
    g.created_at = server_time_field(r, "created_at");
    return g;
}

RawLibrary read_raw_library(const Value& v) {
    auto r = v.record("struct RawLibrary");
    RawLibrary l;
    l.repo_id = r.value_or<std::string>("repo_id", "");
    l.name = r.value_or<std::string>("name", "");
    // size is signed on the wire; parse_group_libraries clamps values of 0 or below to 0.
    l.size = r.value_or<std::int64_t>("size", 0);
    l.shared_by_name = r.value_or<std::string>("shared_by_name", "");
    // The permission text is kept raw here and is parsed later by parse_share_permission.
    l.permission = r.required<std::string>("permission");
    l.encrypted = r.value_or<bool>("encrypted", false);
    return l;
}

RawBeSharedRepo read_raw_be_shared_repo(const Value& v) {
    auto r = v.record("struct RawBeSharedRepo");
    RawBeSharedRepo s;
    s.id = r.value_or<std::string>("id", "");
    s.name = r.value_or<std::string>("name", "");
    s.owner_name = r.value_or<std::string>("owner_name", "");
    return s;
}

// The members listing reply. total_count and page_info are both optional, and read_member_page
// decides which paging form applies.
struct MemberEnvelope {
    std::int64_t group_id = 0;
    std::string group_name;
    std::vector<RawMember> members;
    std::optional<std::uint64_t> total_count;
    std::optional<PageInfo> page_info;
};

MemberEnvelope read_member_envelope(const Value& v) {
    auto r = v.record("struct MemberEnvelope");
    MemberEnvelope e;
    e.group_id = r.required<std::int64_t>("group_id");
    e.group_name = r.value_or<std::string>("group_name", "");
    e.members = value_or_empty(r.optional_with("members", json_read::array_of(read_raw_member)));
    // total_count is read as nullable, so a null count counts as absent and paging falls back to
    // page_info.
    e.total_count = r.nullable<std::uint64_t>("total_count");
    auto page_info = r.optional_with("page_info", [](const Value& p) -> std::optional<PageInfo> {
        if (p.is_null()) return std::nullopt;
        return read_page_info(p);
    });
    // An explicit null comes back from the lambda as nullopt, and an absent field as an empty
    // outer optional; either case leaves e.page_info unset.
    if (page_info) e.page_info = *page_info;
    return e;
}

struct BulkEnvelope {
    std::vector<RawMember> success;
    std::vector<RawFailedAdd> failed;
};

// Both lists default to empty, so a reply with only successes or only failures still decodes.
BulkEnvelope read_bulk_envelope(const Value& v) {
    auto r = v.record("struct BulkEnvelope");
    BulkEnvelope e;
    e.success = value_or_empty(r.optional_with("success", json_read::array_of(read_raw_member)));
    e.failed = value_or_empty(r.optional_with("failed", json_read::array_of(read_raw_failed_add)));
    return e;
}

}  // namespace
}  // namespace admin_groups

using namespace admin_groups;

// ------------------------------------------------------------ groups

Group group_from_raw(const RawGroup& raw) {
    return Group{raw.id, raw.name, raw.owner, raw.owner_name, raw.created_at};
}

Json to_json(const Group& g) {
    Json j = Json::object();
    j["id"] = g.id;
    j["name"] = g.name;
    j["owner"] = g.owner;
    j["ownerName"] = g.owner_name;
    // createdAt is RFC 3339 text, or null when the server gave no time.
    j["createdAt"] = rfc3339_or_null(g.created_at);
    return j;
}

namespace {
// The members a group and a user's group share, in their order.
template <class G>
void write_group_members(JsonWriter& out, const G& g) {
    // Works for any type with id, name, owner, owner_name and created_at, so Group and UserGroup
    // share their first five keys. Callers open and close the object around it.
    out.key("id");
    out.number(g.id);
    out.key("name");
    out.string(g.name);
    out.key("owner");
    out.string(g.owner);
    out.key("ownerName");
    out.string(g.owner_name);
    out.key("createdAt");
    write_rfc3339_or_null(out, g.created_at);
}
}  // namespace

void write_group(JsonWriter& out, const Group& g) {
    out.begin_object();
    write_group_members(out, g);
    out.end_object();
}

Result<RawGroup> parse_group_body(std::string_view body) {
    return json_read::decode_success_body(body, read_raw_group);
}

Result<GroupListPage> parse_group_list(std::string_view body) {
    return json_read::decode_success_body(body, [](const Value& v) {
        auto r = v.record("struct ListEnvelope");
        GroupListPage page;
        // page_info is required for a group list, unlike the devices and members listings, where
        // it may be missing.
        page.page_info = r.required_with("page_info", read_page_info);
        page.groups = value_or_empty(r.optional_with("groups", json_read::array_of(read_raw_group)));
        return page;
    });
}

Result<std::vector<RawGroup>> parse_group_search(std::string_view body) {
    return json_read::decode_success_body(body, [](const Value& v) {
        auto r = v.record("struct GroupSearchEnvelope");
        // A search reply without a groups field yields an empty list rather than an error.
        return value_or_empty(r.optional_with("groups", json_read::array_of(read_raw_group)));
    });
}

namespace {

// Alphabetic covers letters of every script. The number categories add decimal digits of any
// script (Nd), Roman numerals (Nl) and superscript digits (No). The last switch admits seven ASCII
// marks.
bool allowed_in_group_name(UChar32 c) {
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    switch (u_charType(c)) {
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER:
            return true;
        default:
            break;
    }
    switch (c) {
        case ' ':
        case '-':
        case '.':
        case '\'':
        case '(':
        case ')':
        case '_':
            return true;
        default:
            return false;
    }
}

}  // namespace

Result<std::string> validate_group_name(std::string_view text) {
    // Trimming comes first, so a text of only blanks is EmptyGroupName rather than a character
    // error.
    std::string_view name = trim_unicode(text);
    if (name.empty()) return AppError::EmptyGroupName();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    // The length is narrowed to int32 for ICU's U8_NEXT.
    const auto length = static_cast<std::int32_t>(name.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c = 0;
        // U8_NEXT decodes one code point at i, advances i past it, and sets c negative on an
        // ill-formed sequence.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            // Not UTF-8: reported as the replacement character, never as raw bytes.
            return AppError::GroupNameHasDisallowedCharacter("\xEF\xBF\xBD");
        }
        // The offending character is reported as its own UTF-8 bytes, from start up to the new i.
        // Example: "team/x" fails at "/", with start 4 and i 5.
        if (!allowed_in_group_name(c)) {
            return AppError::GroupNameHasDisallowedCharacter(
                std::string(name.substr(static_cast<std::size_t>(start),
                                        static_cast<std::size_t>(i - start))));
        }
    }
    return std::string(name);
}

// ------------------------------------------------------------ members

std::string_view group_role_text(GroupRole role) noexcept {
    switch (role) {
        case GroupRole::Owner:
            return "Owner";
        case GroupRole::Admin:
            return "Admin";
        case GroupRole::Member:
            return "Member";
    }
    // Reached only with a value outside the three enumerators, which falls back to "Member".
    return "Member";
}

Result<GroupRole> parse_group_role(std::string_view text) {
    if (text == "Owner") return GroupRole::Owner;
    if (text == "Admin") return GroupRole::Admin;
    if (text == "Member") return GroupRole::Member;
    // The unknown text is shortened by cut_for_message before it goes into the error.
    return AppError::UnknownServerData(cut_for_message(text));
}

Result<MemberRecord> member_from_raw(const RawMember& raw) {
    PALVORIA_TRY(GroupRole role, parse_group_role(raw.role));
    return MemberRecord{raw.email, raw.name, raw.contact_email, raw.login_id, raw.is_admin, role};
}

Json to_json(const MemberRecord& m) {
    Json j = Json::object();
    j["email"] = m.email;
    j["name"] = m.name;
    j["contactEmail"] = m.contact_email ? Json(*m.contact_email) : Json(nullptr);
    j["loginId"] = m.login_id;
    j["isAdmin"] = m.is_admin;
    j["role"] = std::string(group_role_text(m.role));
    return j;
}

void write_member(JsonWriter& out, const MemberRecord& m) {
    out.begin_object();
    out.key("email");
    out.string(m.email);
    out.key("name");
    out.string(m.name);
    out.key("contactEmail");
    out.optional_string(m.contact_email);
    out.key("loginId");
    out.string(m.login_id);
    out.key("isAdmin");
    out.boolean(m.is_admin);
    out.key("role");
    out.string(group_role_text(m.role));
    out.end_object();
}

namespace {

// Stops at the first member whose role cannot be parsed and discards the records converted so far.
Result<std::vector<MemberRecord>> members_from_raw(const std::vector<RawMember>& raw) {
    std::vector<MemberRecord> out;
    out.reserve(raw.size());
    for (const auto& m : raw) {
        PALVORIA_TRY(MemberRecord record, member_from_raw(m));
        out.push_back(std::move(record));
    }
    return out;
}

}  // namespace

Result<MemberPage> read_member_page(std::string_view body) {
    PALVORIA_TRY(MemberEnvelope envelope, json_read::decode_success_body(body, read_member_envelope));
    MemberPage page;
    page.group_id = envelope.group_id;
    page.group_name = std::move(envelope.group_name);
    // total_count wins when both are present; page_info is consulted only when there is no count.
    // Example: total_count 57 gives Kind::Total with total 57 and has_next false, and callers
    // judge that with member_page_has_next.
    if (envelope.total_count) {
        page.paging = MemberPaging{MemberPaging::Kind::Total, *envelope.total_count, false};
    } else if (envelope.page_info) {
        page.paging = MemberPaging{MemberPaging::Kind::HasNext, 0, envelope.page_info->has_next_page};
    } else {
        // Paging is checked before the member roles, so a reply lacking both reports this error
        // even if a role is also unknown.
        return AppError::UnknownServerData("total_count, page_info");
    }
    PALVORIA_TRY(page.members, members_from_raw(envelope.members));
    return page;
}

Result<MemberPage> get_group_members(const ApiClient& client, std::int64_t group_id,
                                     std::uint32_t page, std::uint32_t per_page) {
    // page and per_page go out as given, without range checks.
    auto path = fmt::format("{}members/?page={}&per_page={}", group_path(group_id), page, per_page);
    PALVORIA_TRY(Reply reply, api_get(client, path));
    PALVORIA_TRY(std::string body, check_group_read_response(reply));
    return read_member_page(body);
}

bool member_page_has_next(std::uint32_t page, std::uint32_t per_page, std::size_t on_page,
                          std::uint64_t total) noexcept {
    // At most (2^32 - 2) * (2^32 - 1) plus a page's length: no overflow in 64 bits.
    const std::uint64_t before = page == 0 ? 0 : std::uint64_t{page - 1} * per_page;
    return before + on_page < total;
}

Result<AddMembersOutcome> post_group_members(const ApiClient& client, std::int64_t group_id,
                                             const std::vector<std::string>& emails) {
    FormPairs form;
    form.reserve(emails.size());
    // Each address becomes its own repeated "email" form pair, in the given order.
    for (const auto& e : emails) form.emplace_back("email", e);
    PALVORIA_TRY(Reply reply, api_post_form(client, group_path(group_id) + "members/", form));
    PALVORIA_TRY(std::string body, check_group_write_response(reply));
    PALVORIA_TRY(BulkEnvelope envelope, json_read::decode_success_body(body, read_bulk_envelope));
    AddMembersOutcome outcome;
    // One added member with an unparsable role fails the whole call, and the refusals are then not
    // returned either.
    PALVORIA_TRY(outcome.added, members_from_raw(envelope.success));
    outcome.failed.reserve(envelope.failed.size());
    // The refusal texts are moved out of the envelope, which is not used afterwards.
    for (auto& f : envelope.failed) {
        outcome.failed.push_back(FailedMemberAdd{std::move(f.email), std::move(f.error_msg)});
    }
    return outcome;
}

Result<void> check_add_failures(const AddMembersOutcome& outcome) {
    if (outcome.failed.empty()) return ok();
    // Only the first refusal's message is reported; the others are left out of the error.
    return AppError::MemberAddRejected(cut_for_message(outcome.failed.front().error_msg));
}

Result<void> delete_group_member(const ApiClient& client, std::int64_t group_id,
                                 std::string_view email) {
    PALVORIA_TRY(Reply reply, api_delete(client, group_member_path(group_id, email)));
    PALVORIA_TRY(std::string body, check_group_write_response(reply));
    // The reply body is not decoded as a record; accept_dropped_body alone decides the result.
    return accept_dropped_body(body);
}

Result<MemberRecord> put_group_member_admin(const ApiClient& client, std::int64_t group_id,
                                            std::string_view email, bool is_admin) {
    // The flag is sent as the text "true" or "false" in a form body.
    PALVORIA_TRY(Reply reply, api_put_form(client, group_member_path(group_id, email),
                                           {{"is_admin", is_admin ? "true" : "false"}}));
    PALVORIA_TRY(std::string body, check_group_write_response(reply));
    PALVORIA_TRY(RawMember raw, json_read::decode_success_body(body, read_raw_member));
    // The reply's member record goes through the same role parsing as a listing entry, so an
    // unknown role fails here too.
    return member_from_raw(raw);
}

// ------------------------------------------------------------ a user's groups

Json to_json(const UserGroup& g) {
    Json j = Json::object();
    j["id"] = g.id;
    j["name"] = g.name;
    j["owner"] = g.owner;
    j["ownerName"] = g.owner_name;
    j["createdAt"] = rfc3339_or_null(g.created_at);
    j["role"] = std::string(group_role_text(g.role));
    return j;
}

void write_user_group(JsonWriter& out, const UserGroup& g) {
    out.begin_object();
    write_group_members(out, g);
    out.key("role");
    out.string(group_role_text(g.role));
    out.end_object();
}

Result<std::vector<UserGroup>> get_user_groups(const ApiClient& client, std::string_view email) {
    // The user's groups live under the users path, so this lookup uses check_user_lookup_response,
    // and a 404 means an unknown user, not a missing group.
    auto path = fmt::format("api/v2.1/admin/users/{}/groups/", encode_path_segment(email));
    PALVORIA_TRY(Reply reply, api_get(client, path));
    PALVORIA_TRY(std::string body, check_user_lookup_response(reply));
    return parse_user_groups(body);
}

Result<std::vector<UserGroup>> parse_user_groups(std::string_view body) {
    PALVORIA_TRY(auto raw, json_read::decode_success_body(body, [](const Value& v) {
                     auto r = v.record("struct UserGroupsEnvelope");
                     return value_or_empty(
                         r.optional_with("group_list", json_read::array_of(read_raw_user_group)));
                 }));
    std::vector<UserGroup> out;
    out.reserve(raw.size());
    for (auto& g : raw) {
        PALVORIA_TRY(GroupRole role, parse_group_role(g.role));
        // owner_email from the wire becomes owner in UserGroup, matching the owner key of plain
        // groups in the output.
        out.push_back(UserGroup{g.id, std::move(g.name), std::move(g.owner_email),
                                std::move(g.owner_name), g.created_at, role});
    }
    return out;
}

// ------------------------------------------------------------ libraries

Json to_json(const GroupLibrary& l) {
    Json j = Json::object();
    j["repoId"] = l.repo_id;
    j["name"] = l.name;
    // size was already clamped to 0 or above in parse_group_libraries.
    j["size"] = l.size;
    j["sharedByName"] = l.shared_by_name;
    j["permission"] = l.permission.text();
    j["encrypted"] = l.encrypted;
    return j;
}

void write_group_library(JsonWriter& out, const GroupLibrary& l) {
    out.begin_object();
    out.key("repoId");
    out.string(l.repo_id);
    out.key("name");
    out.string(l.name);
    out.key("size");
    out.number(l.size);
    out.key("sharedByName");
    out.string(l.shared_by_name);
    out.key("permission");
    out.string(l.permission.text());
    out.key("encrypted");
    out.boolean(l.encrypted);
    out.end_object();
}

Result<std::vector<GroupLibrary>> get_group_libraries(const ApiClient& client,
                                                      std::int64_t group_id) {
    PALVORIA_TRY(Reply reply, api_get(client, group_path(group_id) + "libraries/"));
    PALVORIA_TRY(std::string body, check_group_read_response(reply));
    return parse_group_libraries(body);
}

Result<std::vector<GroupLibrary>> parse_group_libraries(std::string_view body) {
    PALVORIA_TRY(auto raw, json_read::decode_success_body(body, [](const Value& v) {
                     auto r = v.record("struct LibrariesEnvelope");
                     return value_or_empty(
                         r.optional_with("libraries", json_read::array_of(read_raw_library)));
                 }));
    std::vector<GroupLibrary> out;
    out.reserve(raw.size());
    for (auto& l : raw) {
        out.push_back(GroupLibrary{std::move(l.repo_id), std::move(l.name),
                                   l.size > 0 ? static_cast<std::uint64_t>(l.size) : 0,
                                   std::move(l.shared_by_name), parse_share_permission(l.permission),
                                   l.encrypted});
    }
    return out;
}

Result<std::vector<RawBeSharedRepo>> get_user_shared_repos(const ApiClient& client,
                                                           std::string_view email) {
    auto path = fmt::format("api/v2.1/admin/users/{}/beshared-repos/", encode_path_segment(email));
    PALVORIA_TRY(Reply reply, api_get(client, path));
    PALVORIA_TRY(std::string body, check_user_lookup_response(reply));
    return parse_user_shared_repos(body);
}

Result<std::vector<RawBeSharedRepo>> parse_user_shared_repos(std::string_view body) {
    return json_read::decode_success_body(body, [](const Value& v) {
        auto r = v.record("struct BeSharedEnvelope");
        // repo_list is read with required, unlike the other listings here, whose missing lists
        // become empty.
        return r.required_with("repo_list", json_read::array_of(read_raw_be_shared_repo));
    });
}

}  // namespace palvoria
