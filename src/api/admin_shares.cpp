/*
 * Maps a library's user and group shares between the admin shares endpoint and the interface.
 * Listing sends repo_id, share_type and path "/" in the query; deleting and changing a permission
 * send the same fields as a form, with permission added for a change. Every reply passes through
 * check_share_response. Raw records are then decoded and turned into ShareEntry values by
 * share_target_from_raw, which picks a user or group target. Targets and entries are offered as
 * Json values and as text written through a JsonWriter with matching keys.
 */
#include "api/admin_shares.h"

#include <fmt/format.h>

#include "api/shared_records.h"
#include "api/text.h"

namespace palvoria {

using json_read::Value;

std::string_view share_type_text(ShareType type) noexcept {
    return type == ShareType::User ? "user" : "group";
}

ShareTarget ShareTarget::user(std::string email, std::string name) {
    ShareTarget t;
    t.type = ShareType::User;
    t.email = std::move(email);
    t.name = std::move(name);
    return t;
}

// Each factory sets only the fields of its type; to_json and share_to_text read email for a user
// and id for a group.
ShareTarget ShareTarget::group(std::int64_t id, std::string name) {
    ShareTarget t;
    t.type = ShareType::Group;
    t.id = id;
    t.name = std::move(name);
    return t;
}

// A user target carries email and a group target carries id, never both. "kind" tells the reader
// which key to expect.
Json to_json(const ShareTarget& target) {
    Json j = Json::object();
    if (target.type == ShareType::User) {
        j["kind"] = "user";
        j["email"] = target.email;
    } else {
        j["kind"] = "group";
        j["id"] = target.id;
    }
    j["name"] = target.name;
    return j;
}

void write_share_target(JsonWriter& out, const ShareTarget& target) {
    out.begin_object();
    out.key("kind");
    if (target.type == ShareType::User) {
        out.string("user");
        out.key("email");
        out.string(target.email);
    } else {
        out.string("group");
        out.key("id");
        out.number(target.id);
    }
    out.key("name");
    out.string(target.name);
    out.end_object();
}

// The value of the share_to form field: the email for a user, or the decimal id for a group, so
// group 12 gives "12".
std::string share_to_text(const ShareTarget& target) {
    return target.type == ShareType::User ? target.email : std::to_string(target.id);
}

// Keeps kinds apart where share_to_text would not: a user with email "12" gives "user:12", group
// 12 gives "group:12", while share_to_text gives "12" for both.
std::string share_target_key(const ShareTarget& target) {
    return target.type == ShareType::User ? "user:" + target.email
                                          : "group:" + std::to_string(target.id);
}

Json to_json(const ShareEntry& entry) {
    Json j = Json::object();
    j["target"] = to_json(entry.target);
    j["permission"] = permission_text(entry.permission);
    return j;
}

void write_share_entry(JsonWriter& out, const ShareEntry& entry) {
    out.begin_object();
    out.key("target");
    write_share_target(out, entry.target);
    out.key("permission");
    out.string(permission_text(entry.permission));
    out.end_object();
}

// The user and group fields are nullable because one entry fills only one pair. permission and
// is_admin are required, so an entry without them fails the whole list.
RawShare read_raw_share(const Value& v) {
    auto r = v.record("struct RawShare");
    RawShare s;
    s.user_email = r.nullable<std::string>("user_email");
    s.user_name = r.nullable<std::string>("user_name");
    s.group_id = r.nullable<std::int64_t>("group_id");
    s.group_name = r.nullable<std::string>("group_name");
    s.permission = r.required<std::string>("permission");
    s.is_admin = r.required<bool>("is_admin");
    return s;
}

ShareTargetInput read_share_target_input(const Value& v) {
    auto r = v.record("struct ShareTargetInput");
    ShareTargetInput in;
    in.kind = r.required<std::string>("kind");
    in.email = r.nullable<std::string>("email");
    in.id = r.nullable<std::int64_t>("id");
    return in;
}

// The repo id is encoded as a query value, and so is the fixed path "/". The share type is one of
// two fixed words and goes in as it is.
std::string shares_query_path(std::string_view repo_id, ShareType type) {
    return fmt::format("{}?repo_id={}&share_type={}&path={}", kSharesPath,
                       encode_query_value(repo_id), share_type_text(type), encode_query_value("/"));
}

// A 400 whose error text contains "permission invalid" is InvalidSharePermission; other 400s keep
// the error text. A 404 is sorted by how its error text starts: "Folder " gives FolderNotFound,
// "User " or "Group " gives ShareTargetNotFound, and "Shared items" gives ShareNotFound. Any other
// text, empty included, gives LibraryNotFound.
Result<std::string> check_share_response(const Reply& reply) {
    PALVORIA_TRY(std::string body, reply.read_text());
    // substr clamps to the text's length, so a text shorter than the prefix compares unequal
    // instead of throwing.
    auto starts = [](std::string_view text, std::string_view prefix) {
        return text.substr(0, prefix.size()) == prefix;
    };
    switch (reply.status) {
        case 200:
        case 201:
            return body;
        case 400: {
            std::string text = api_error_text(body);
            if (text.find("permission invalid") != std::string::npos) {
                return AppError::InvalidSharePermission(std::move(text));
            }
            return AppError::UnexpectedResponse(std::move(text));
        }
        case 401:
            return AppError::InvalidCredentials();
        case 403:
            return AppError::ShareManagementNotPermitted();
        case 404: {
            std::string text = api_error_text(body);
            if (starts(text, "Folder ")) return AppError::FolderNotFound();
            if (starts(text, "User ") || starts(text, "Group ")) {
                return AppError::ShareTargetNotFound(std::move(text));
            }
            if (starts(text, "Shared items")) return AppError::ShareNotFound();
            return AppError::LibraryNotFound();
        }
        default:
            return AppError::UnexpectedResponse(
                fmt::format("HTTP {}: {}", reply.status, body_excerpt(body)));
    }
}

// is_admin overrides the permission text, so permission "rw" with is_admin true becomes Admin. A
// user email wins when both a user and a group are present, and a missing name becomes empty. An
// entry with neither is UnknownServerData, which fails the whole list in parse_shares.
Result<ShareEntry> share_target_from_raw(RawShare raw) {
    ShareEntry entry;
    entry.permission = raw.is_admin ? parse_share_permission("admin")
                                    : parse_share_permission(raw.permission);
    if (raw.user_email) {
        entry.target = ShareTarget::user(std::move(*raw.user_email), raw.user_name.value_or(""));
    } else if (raw.group_id) {
        entry.target = ShareTarget::group(*raw.group_id, raw.group_name.value_or(""));
    } else {
        return AppError::UnknownServerData("user_email, group_id");
    }
    return entry;
}

// All raw entries are decoded first, then converted one by one. The first entry without a target
// stops the loop and drops the entries already built.
Result<std::vector<ShareEntry>> parse_shares(std::string_view body) {
    PALVORIA_TRY(auto raws, json_read::decode_success_body(body, json_read::array_of(read_raw_share)));
    std::vector<ShareEntry> out;
    out.reserve(raws.size());
    for (auto& raw : raws) {
        PALVORIA_TRY(ShareEntry entry, share_target_from_raw(std::move(raw)));
        out.push_back(std::move(entry));
    }
    return out;
}

Result<ShareEntry> parse_share(std::string_view body) {
    PALVORIA_TRY(RawShare raw, json_read::decode_success_body(body, read_raw_share));
    return share_target_from_raw(std::move(raw));
}

// Only exact "group" and "user" are accepted, and targets are built without names. The email is
// trimmed, so "  a@b  " is sent as "a@b", and a blank email is EmptyUsername rather than
// InvalidRequestData. An unknown kind is reported through cut_for_message.
Result<ShareTarget> share_target_params(const ShareTargetInput& input) {
    if (input.kind == "group") {
        if (!input.id) return AppError::InvalidRequestData("id");
        return ShareTarget::group(*input.id);
    }
    if (input.kind == "user") {
        if (!input.email) return AppError::InvalidRequestData("email");
        std::string_view email = trim_unicode(*input.email);
        if (email.empty()) return AppError::EmptyUsername();
        return ShareTarget::user(std::string(email));
    }
    return AppError::InvalidRequestData(cut_for_message(input.kind));
}

// Known kinds map to fixed wire words; Other falls out of the switch and is written as the
// permission's own text().
std::string permission_text(const SharePermission& permission) {
    switch (permission.kind()) {
        case SharePermission::Kind::Read:
            return "r";
        case SharePermission::Kind::ReadWrite:
            return "rw";
        case SharePermission::Kind::Admin:
            return "admin";
        case SharePermission::Kind::Other:
            break;
    }
    return permission.text();
}

Result<std::vector<ShareEntry>> get_shares(const ApiClient& client, std::string_view repo_id,
                                           ShareType type) {
    PALVORIA_TRY(Reply reply, api_get(client, shares_query_path(repo_id, type)));
    PALVORIA_TRY(std::string body, check_share_response(reply));
    return parse_shares(body);
}

Result<std::vector<ShareEntry>> get_user_shares(const ApiClient& client, std::string_view repo_id) {
    return get_shares(client, repo_id, ShareType::User);
}

Result<std::vector<ShareEntry>> get_group_shares(const ApiClient& client, std::string_view repo_id) {
    return get_shares(client, repo_id, ShareType::Group);
}

// The path is always "/", and the same four fields serve both deletion and a permission change.
FormPairs share_form(std::string_view repo_id, const ShareTarget& target) {
    return FormPairs{
        {"repo_id", std::string(repo_id)},
        {"path", "/"},
        {"share_type", std::string(share_type_text(target.type))},
        {"share_to", share_to_text(target)},
    };
}

// DELETE carries the share as a form body rather than a query, and the reply body is only passed
// to accept_dropped_body.
Result<void> delete_share(const ApiClient& client, std::string_view repo_id,
                          const ShareTarget& target) {
    PALVORIA_TRY(Reply reply, api_delete_form(client, kSharesPath, share_form(repo_id, target)));
    PALVORIA_TRY(std::string body, check_share_response(reply));
    return accept_dropped_body(body);
}

// The permission text is sent as given, after the four share fields. The reply must decode as one
// raw share, which becomes the returned entry.
Result<ShareEntry> put_share_permission(const ApiClient& client, std::string_view repo_id,
                                        const ShareTarget& target, std::string_view permission) {
    FormPairs form = share_form(repo_id, target);
    form.emplace_back("permission", std::string(permission));
    PALVORIA_TRY(Reply reply, api_put_form(client, kSharesPath, form));
    PALVORIA_TRY(std::string body, check_share_response(reply));
    return parse_share(body);
}

}  // namespace palvoria
