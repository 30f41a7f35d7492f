// Commands of groups, their members and libraries, and of a user's groups.
#include <fmt/format.h>

#include "api/address_rules.h"
#include "api/admin_groups.h"
#include "api/client.h"
#include "api/json_read.h"
#include "api/text.h"
#include "commands/registry.h"

namespace palvoria {

namespace {

// The argument of group creation; both members are required in the record.
struct NewGroupInput {
    std::string name;
    std::string owner;
};

NewGroupInput read_new_group_input(const Json& value) {
    auto decoded = json_read::decode_json(value, [](const json_read::Value& v) {
        // The record label is the name that appears in the decode error text.
        auto r = v.record("struct NewGroupInput");
        NewGroupInput input;
        input.name = r.required<std::string>("name");
        input.owner = r.required<std::string>("owner");
        return input;
    });
    // As with the other argument readers, a decode failure is thrown so the shell reports it as an
    // argument type error.
    if (!decoded.ok()) throw ArgTypeError(decoded.error().text());
    return std::move(decoded).value();
}

// Each item is converted with its own to_json overload, and the order of the vector is kept.
template <class T>
Json json_array(const std::vector<T>& items) {
    Json out = Json::array();
    for (const auto& item : items) out.push_back(to_json(item));
    return out;
}

// Each raw group goes through group_from_raw before it is written, so list and search replies
// share one group shape.
void write_raw_groups(JsonWriter& out, const std::vector<admin_groups::RawGroup>& groups) {
    out.array(groups, [](JsonWriter& o, const admin_groups::RawGroup& g) { write_group(o, group_from_raw(g)); });
}

// The reply body of a group write is parsed as one raw group and converted the same way.
Result<Json> group_json_from_body(const std::string& body) {
    PALVORIA_TRY(auto raw, parse_group_body(body));
    return to_json(group_from_raw(raw));
}

// From the user's side a refused group change means the account lacks the
// right to manage groups, not that it lost its admin rights.
AppError as_membership_error(AppError e) {
    // Every other error kind passes through unchanged.
    if (e.kind() == ErrorKind::AdminRightsRevoked) return AppError::GroupManagementNotPermitted();
    return e;
}

}  // namespace

// ------------------------------------------------------------ groups

CommandOutcome cmd_list_groups(AppState& state, const Args& args) {
    auto page = args.page("page");
    auto per_page = args.u32("perPage");
    return with_client(state, [&](ApiClient client) -> Result<JsonText> {
        // page and per_page are numbers and go into the query unencoded.
        auto path = fmt::format("{}?page={}&per_page={}", kGroupsPrefix, page, per_page);
        PALVORIA_TRY(Reply reply, api_get(client, path));
        // check_group_read_response yields the body only when the reply is acceptable; otherwise
        // its error ends the command.
        PALVORIA_TRY(std::string body, check_group_read_response(reply));
        PALVORIA_TRY(GroupListPage list, parse_group_list(body));
        // This is a size hint of 160 bytes per group plus 80 for the wrapper; for example, 50
        // groups reserve 8080 bytes.
        JsonWriter out(list.groups.size() * 160 + 80);
        out.begin_object();
        out.key("groups");
        write_raw_groups(out, list.groups);
        // The paging members are written into the same object, after the groups key.
        write_page_members(out, list.page_info, per_page);
        out.end_object();
        return std::move(out).take();
    });
}

CommandOutcome cmd_search_groups(AppState& state, const Args& args) {
    auto query = args.string("query");
    return with_client(state, [&](ApiClient client) -> Result<JsonText> {
        // The query is free text, so it is encoded before it is placed in the path.
        auto path = fmt::format("{}?name={}", kGroupsPrefix, encode_query_value(query));
        PALVORIA_TRY(Reply reply, api_get(client, path));
        PALVORIA_TRY(std::string body, check_group_read_response(reply));
        PALVORIA_TRY(auto found, parse_group_search(body));
        // The extra 2 bytes are for the brackets of the bare array.
        JsonWriter out(found.size() * 160 + 2);
        write_raw_groups(out, found);
        return std::move(out).take();
    });
}

CommandOutcome cmd_create_group(AppState& state, const Args& args) {
    auto input = args.decode<NewGroupInput>("input", read_new_group_input);
    // Both the name and the owner are validated before the session is used.
    PALVORIA_TRY(std::string name, validate_group_name(input.name));
    PALVORIA_TRY(std::string owner, validate_email(input.owner));
    // The raw Reply is returned here, so a 404 can be inspected before the usual write check.
    auto created = with_client(state, [&](ApiClient client) -> Result<Reply> {
        return api_post_form(client, kGroupsPrefix, {{"group_name", name}, {"group_owner", owner}});
    });
    // A connection or request failure is returned unchanged.
    if (!created.ok()) return std::move(created).error();
    const Reply& reply = created.value();
    if (reply.status == 404) {
        // The group does not exist yet: what the server could not find is
        // the owner, and its text names them.
        PALVORIA_TRY(std::string body, reply.read_text());
        // The code and message come from UserNotFound; the server's shortened text is appended to
        // the message and also carried on its own as the third member.
        const AppError missing = AppError::UserNotFound();
        const std::string text = cut_for_message(api_error_text(body));
        return CommandError{std::string(error_code(missing)),
                            fmt::format("{}: {}", error_message(missing), text), text};
    }
    // Every status other than 404 goes through the normal write check.
    PALVORIA_TRY(std::string body, check_group_write_response(reply));
    return group_json_from_body(body);
}

namespace {

// A change of one group (rename, new owner); the reply is the changed group.
Result<Json> put_group(AppState& state, std::int64_t group_id, FormPairs form) {
    // The form is captured by reference; the lambda runs before put_group returns.
    return with_client(state, [&](ApiClient client) -> Result<Json> {
        PALVORIA_TRY(Reply reply, api_put_form(client, group_path(group_id), form));
        PALVORIA_TRY(std::string body, check_group_write_response(reply));
        return group_json_from_body(body);
    });
}

}  // namespace

CommandOutcome cmd_rename_group(AppState& state, const Args& args) {
    auto group_id = args.i64("groupId");
    auto new_name = args.string("newName");
    // The new name is validated before the session is touched.
    PALVORIA_TRY(std::string name, validate_group_name(new_name));
    return put_group(state, group_id, {{"name", name}});
}

CommandOutcome cmd_transfer_group_owner(AppState& state, const Args& args) {
    auto group_id = args.i64("groupId");
    auto new_owner = args.string("newOwner");
    // The new owner must pass as an email before any request is made.
    PALVORIA_TRY(std::string owner, validate_email(new_owner));
    return put_group(state, group_id, {{"new_owner", owner}});
}

CommandOutcome cmd_delete_group(AppState& state, const Args& args) {
    auto group_id = args.i64("groupId");
    return with_client(state, [&](ApiClient client) -> Result<Json> {
        PALVORIA_TRY(Reply reply, api_delete(client, group_path(group_id)));
        PALVORIA_TRY(std::string body, check_group_write_response(reply));
        // The body of a delete reply must still pass accept_dropped_body; on success, the command
        // answers null.
        PALVORIA_CHECK(accept_dropped_body(body));
        return Json(nullptr);
    });
}

// ------------------------------------------------------------ libraries

CommandOutcome cmd_count_group_libraries(AppState& state, const Args& args) {
    auto group_id = args.i64("groupId");
    return with_client(state, [&](ApiClient client) -> Result<Json> {
        // The count is taken from the full library list fetched from the server.
        PALVORIA_TRY(auto libraries, get_group_libraries(client, group_id));
        return Json(static_cast<std::uint64_t>(libraries.size()));
    });
}

CommandOutcome cmd_list_group_libraries(AppState& state, const Args& args) {
    auto group_id = args.i64("groupId");
    return with_client(state, [&](ApiClient client) -> Result<JsonText> {
        PALVORIA_TRY(auto libraries, get_group_libraries(client, group_id));
        // This is a size hint of 200 bytes per library, plus 2 for the brackets.
        JsonWriter out(libraries.size() * 200 + 2);
        out.array(libraries, write_group_library);
        return std::move(out).take();
    });
}

// ------------------------------------------------------------ members

CommandOutcome cmd_list_group_members(AppState& state, const Args& args) {
    auto group_id = args.i64("groupId");
    auto page = args.page("page");
    auto per_page = args.u32("perPage");
    return with_client(state, [&](ApiClient client) -> Result<JsonText> {
        PALVORIA_TRY(MemberPage members, get_group_members(client, group_id, page, per_page));
        // A Total page computes hasNext from page, per_page, the row count and the server's total;
        // any other kind passes the server's has_next flag through, and totalCount is null.
        const bool total = members.paging.kind == MemberPaging::Kind::Total;
        // The hint includes the group name's length, since it is written once.
        JsonWriter out(members.members.size() * 200 + members.group_name.size() + 100);
        out.begin_object();
        out.key("groupId");
        out.number(members.group_id);
        out.key("groupName");
        out.string(members.group_name);
        out.key("members");
        out.array(members.members, write_member);
        out.key("hasNext");
        out.boolean(total ? member_page_has_next(page, per_page, members.members.size(), members.paging.total)
                          : members.paging.has_next);
        out.key("totalCount");
        // A null totalCount tells the caller that the server gave no total.
        if (total) out.number(members.paging.total);
        else out.null();
        out.end_object();
        return std::move(out).take();
    });
}

CommandOutcome cmd_add_group_members(AppState& state, const Args& args) {
    auto group_id = args.i64("groupId");
    auto emails = args.strings("emails");
    return with_client(state, [&](ApiClient client) -> Result<Json> {
        // The server reports each email as added or failed; added ones go under "success", and
        // failed ones under "failed" with their email and errorMsg.
        PALVORIA_TRY(AddMembersOutcome outcome, post_group_members(client, group_id, emails));
        Json failed = Json::array();
        for (const auto& f : outcome.failed) {
            Json entry = Json::object();
            entry["email"] = f.email;
            entry["errorMsg"] = f.error_msg;
            failed.push_back(std::move(entry));
        }
        Json out = Json::object();
        out["success"] = json_array(outcome.added);
        out["failed"] = std::move(failed);
        return out;
    });
}

CommandOutcome cmd_remove_group_member(AppState& state, const Args& args) {
    auto group_id = args.i64("groupId");
    auto email_arg = args.string("email");
    auto is_owner = args.boolean("isOwner");
    // The caller's isOwner flag refuses the removal before the email is checked and before any
    // request is made.
    if (is_owner) return AppError::LastOwnerRemoval();
    PALVORIA_TRY(std::string email, existing_account_email(email_arg));
    return with_client(state, [&](ApiClient client) -> Result<void> {
        return delete_group_member(client, group_id, email);
    });
}

CommandOutcome cmd_set_group_member_admin(AppState& state, const Args& args) {
    auto group_id = args.i64("groupId");
    auto email_arg = args.string("email");
    auto is_admin = args.boolean("isAdmin");
    auto is_owner = args.boolean("isOwner");
    // An owner's flag is never sent, whichever way it would go.
    if (is_owner) return AppError::LastOwnerRemoval();
    PALVORIA_TRY(std::string email, existing_account_email(email_arg));
    return with_client(state, [&](ApiClient client) -> Result<Json> {
        // The reply is the member record as the server returns it after the change.
        PALVORIA_TRY(MemberRecord member, put_group_member_admin(client, group_id, email, is_admin));
        return to_json(member);
    });
}

// ------------------------------------------------------------ a user's groups

CommandOutcome cmd_list_user_groups(AppState& state, const Args& args) {
    auto email_arg = args.string("email");
    PALVORIA_TRY(std::string email, existing_account_email(email_arg));
    return with_client(state, [&](ApiClient client) -> Result<JsonText> {
        // The email is checked as an existing account before the lookup.
        PALVORIA_TRY(auto groups, get_user_groups(client, email));
        JsonWriter out(groups.size() * 180 + 2);
        out.array(groups, write_user_group);
        return std::move(out).take();
    });
}

CommandOutcome cmd_add_user_to_group(AppState& state, const Args& args) {
    auto group_id = args.i64("groupId");
    auto email_arg = args.string("email");
    PALVORIA_TRY(std::string email, existing_account_email(email_arg));
    return with_client(state, [&](ApiClient client) -> Result<void> {
        // A single email is sent through the same bulk member call.
        auto outcome = post_group_members(client, group_id, {email});
        // A refused request is re-mapped from the user's side.
        if (!outcome.ok()) return as_membership_error(std::move(outcome).error());
        // A request that succeeds can still list the email as failed, and check_add_failures turns
        // that into the result.
        return check_add_failures(outcome.value());
    });
}

CommandOutcome cmd_remove_user_from_group(AppState& state, const Args& args) {
    auto group_id = args.i64("groupId");
    auto email_arg = args.string("email");
    auto is_owner = args.boolean("isOwner");
    // As with member removal, an owner is refused locally.
    if (is_owner) return AppError::LastOwnerRemoval();
    PALVORIA_TRY(std::string email, existing_account_email(email_arg));
    return with_client(state, [&](ApiClient client) -> Result<void> {
        auto removed = delete_group_member(client, group_id, email);
        // Only a failure is mapped; a successful removal answers with no value.
        if (!removed.ok()) return as_membership_error(std::move(removed).error());
        return ok();
    });
}

}  // namespace palvoria
