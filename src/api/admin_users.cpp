/*
 * Reads, creates, changes and removes user accounts through the admin users endpoint, and reshapes
 * the server's user records for the interface. A reply passes through a status check first:
 * check_users_response, or the create and password variants with their own status tables. The body
 * is then read into RawUser and passed to normalize_user, which turns negative quotas into 0 or an
 * empty total. user_from_raw or write_user then produces the camelCase record. Inputs go the other
 * way as form pairs built from optional fields, so only the fields a caller sets are sent.
 */
#include "api/admin_users.h"

#include <limits>
#include <utility>

#include <fmt/format.h>

#include "api/shared_records.h"
#include "api/text.h"

namespace palvoria {

namespace {

constexpr std::string_view kUsersPath = "api/v2.1/admin/users/";

// The form values are capitalized "True" and "False", not JSON's lowercase words.
std::string true_false(bool b) { return b ? "True" : "False"; }

// Keeps the server's order; each record is moved into normalize_user.
std::vector<DecodedUser> normalize_all(std::vector<RawUser> raw) {
    std::vector<DecodedUser> out;
    out.reserve(raw.size());
    for (auto& r : raw) out.push_back(normalize_user(std::move(r)));
    return out;
}

}  // namespace

// ---------------------------------------------------------------- records

bool read_bool_or_int(const json_read::Value& v) {
    // Accepts a JSON boolean or the integers 0 and 1. Another integer, such as 2, fails with the
    // number in the message. Anything that is neither a boolean nor an i64 fails with the variant
    // message.
    if (v.is_boolean()) return v.as_bool();
    const std::optional<std::int64_t> number = v.if_i64();
    if (!number) v.fail("data did not match any variant of untagged enum BoolOrInt");
    const std::int64_t n = *number;
    if (n == 0) return false;
    if (n == 1) return true;
    v.fail(fmt::format("logikai mezo varhato, 0 vagy 1 helyett: {}", n));
}

RawUser read_raw_user(const json_read::Value& v) {
    auto r = v.record("struct RawUser");
    RawUser u;
    // Only email is required; every other member has a default, so sparse records still decode.
    u.email = r.required<std::string>("email");
    u.name = r.value_or<std::string>("name", "");
    u.contact_email = r.value_or<std::string>("contact_email", "");
    u.login_id = r.value_or<std::string>("login_id", "");
    // A missing is_staff or is_active reads as false; a present value must pass read_bool_or_int.
    u.is_staff = r.optional_with("is_staff", read_bool_or_int).value_or(false);
    u.is_active = r.optional_with("is_active", read_bool_or_int).value_or(false);
    u.quota_usage = r.value_or<std::int64_t>("quota_usage", 0);
    u.quota_total = r.value_or<std::int64_t>("quota_total", 0);
    u.role = r.value_or<std::string>("role", "");
    u.create_time = server_time_field(r, "create_time");
    u.last_login = server_time_field(r, "last_login");
    u.last_access_time = server_time_field(r, "last_access_time");
    return u;
}

DecodedUser normalize_user(RawUser raw) {
    DecodedUser u;
    u.email = std::move(raw.email);
    u.name = std::move(raw.name);
    u.contact_email = std::move(raw.contact_email);
    u.login_id = std::move(raw.login_id);
    u.is_staff = raw.is_staff;
    u.is_active = raw.is_active;
    // Negative usage is clamped to 0: -5 gives 0, and 1024 stays 1024.
    u.quota_usage = raw.quota_usage > 0 ? static_cast<std::uint64_t>(raw.quota_usage) : 0;
    // Only a total of 0 or more is set; a negative one such as -2 leaves quota_total unset, and a
    // total of 0 stays a real zero.
    if (raw.quota_total >= 0) u.quota_total = static_cast<std::uint64_t>(raw.quota_total);
    u.role = std::move(raw.role);
    u.create_time = raw.create_time;
    u.last_login = raw.last_login;
    u.last_access_time = raw.last_access_time;
    return u;
}

// Uses the same keys in the same order as write_user; the two must change together.
Json user_from_raw(const DecodedUser& user) {
    Json j = Json::object();
    j["email"] = user.email;
    j["name"] = user.name;
    j["contactEmail"] = user.contact_email;
    j["loginId"] = user.login_id;
    j["isStaff"] = user.is_staff;
    j["isActive"] = user.is_active;
    j["quotaUsage"] = user.quota_usage;
    // An unset total is written as null, which stays distinct from a quota of 0.
    j["quotaTotal"] = user.quota_total ? Json(*user.quota_total) : Json(nullptr);
    j["role"] = user.role;
    j["createTime"] = rfc3339_or_null(user.create_time);
    j["lastLogin"] = rfc3339_or_null(user.last_login);
    j["lastAccessTime"] = rfc3339_or_null(user.last_access_time);
    return j;
}

Json users_from_raw(const std::vector<DecodedUser>& users) {
    Json out = Json::array();
    for (const auto& u : users) out.push_back(user_from_raw(u));
    return out;
}

// Streams, member for member, the record that user_from_raw builds as a Json tree.
void write_user(JsonWriter& out, const DecodedUser& user) {
    out.begin_object();
    out.key("email");
    out.string(user.email);
    out.key("name");
    out.string(user.name);
    out.key("contactEmail");
    out.string(user.contact_email);
    out.key("loginId");
    out.string(user.login_id);
    out.key("isStaff");
    out.boolean(user.is_staff);
    out.key("isActive");
    out.boolean(user.is_active);
    out.key("quotaUsage");
    out.number(user.quota_usage);
    out.key("quotaTotal");
    if (user.quota_total) out.number(*user.quota_total);
    else out.null();
    out.key("role");
    out.string(user.role);
    out.key("createTime");
    write_rfc3339_or_null(out, user.create_time);
    out.key("lastLogin");
    write_rfc3339_or_null(out, user.last_login);
    out.key("lastAccessTime");
    write_rfc3339_or_null(out, user.last_access_time);
    out.end_object();
}

void write_users(JsonWriter& out, const std::vector<DecodedUser>& users) {
    out.array(users, write_user);
}

// ---------------------------------------------------------------- replies

Result<std::string> check_users_response(const Reply& reply,
                                         const std::optional<AppError>& not_found) {
    // Only the forbidden rule is fixed. The not-found rule is set only when the caller passes an
    // error; otherwise a 404 gets check_reply's default handling.
    StatusRules rules;
    rules.forbidden = [] { return AppError::UserManagementNotPermitted(); };
    // The lambda refers to not_found by reference; it runs inside check_reply below, while the
    // argument is still alive.
    if (not_found) rules.not_found = [&not_found] { return *not_found; };
    return check_reply(reply, rules);
}

// Creation has its own table. 200 and 201 pass with the body, and 400 is UserAlreadyExists only
// when the body contains "already exists". Every other status, including a 400 without that
// phrase, is UnexpectedResponse with an excerpt.
Result<std::string> check_create_user_response(std::uint16_t status, const std::string& body) {
    switch (status) {
        case 200:
        case 201:
            return body;
        case 400:
            if (body.find("already exists") != std::string::npos) return AppError::UserAlreadyExists();
            break;
        case 401:
            return AppError::InvalidCredentials();
        case 403:
            return AppError::UserManagementNotPermitted();
        default:
            break;
    }
    return AppError::UnexpectedResponse(fmt::format("HTTP {}: {}", status, body_excerpt(body)));
}

Result<DecodedUser> parse_user_body(std::string_view body) {
    PALVORIA_TRY(RawUser raw, json_read::decode_success_body(body, read_raw_user));
    return normalize_user(std::move(raw));
}

// data is required; a missing total_count reads as 0.
Result<UserPage> parse_user_list(std::string_view body) {
    struct ListEnvelope {
        std::vector<RawUser> data;
        std::uint64_t total_count = 0;
    };
    PALVORIA_TRY(ListEnvelope envelope,
                 json_read::decode_success_body(body, [](const json_read::Value& v) {
                     auto r = v.record("struct ListEnvelope");
                     ListEnvelope e;
                     e.data = r.required_with("data", json_read::array_of(read_raw_user));
                     e.total_count = r.value_or<std::uint64_t>("total_count", 0);
                     return e;
                 }));
    return UserPage{normalize_all(std::move(envelope.data)), envelope.total_count};
}

Result<std::vector<DecodedUser>> parse_user_search(std::string_view body) {
    PALVORIA_TRY(std::vector<RawUser> raw,
                 json_read::decode_success_body(body, [](const json_read::Value& v) {
                     // Search replies carry their users under user_list instead of data, and carry
                     // no total.
                     return v.record("struct SearchEnvelope")
                         .required_with("user_list", json_read::array_of(read_raw_user));
                 }));
    return normalize_all(std::move(raw));
}

// Only the member that matches kind is written: password for a new password, tip for an e-mailed
// link.
Json PasswordResetOutcome::to_json() const {
    Json j = Json::object();
    if (kind == Kind::NewPassword) {
        j["kind"] = "newPassword";
        j["password"] = text;
    } else {
        j["kind"] = "emailedLink";
        j["tip"] = text;
    }
    return j;
}

Result<PasswordResetOutcome> parse_reset_password_reply(std::string_view body) {
    struct ResetPasswordBody {
        std::optional<std::string> new_password;
        std::optional<std::string> passwd;
        std::optional<std::string> reset_tip;
    };
    PALVORIA_TRY(ResetPasswordBody reply,
                 json_read::decode_success_body(body, [](const json_read::Value& v) {
                     auto r = v.record("struct ResetPasswordBody");
                     ResetPasswordBody b;
                     b.new_password = r.nullable<std::string>("new_password");
                     b.passwd = r.nullable<std::string>("passwd");
                     b.reset_tip = r.nullable<std::string>("reset_tip");
                     return b;
                 }));
    // An empty string counts as not given.
    auto given = [](const std::optional<std::string>& s) { return s && !s->empty(); };
    using Kind = PasswordResetOutcome::Kind;
    // Order matters: new_password wins over passwd, and both win over reset_tip. Example:
    // {"new_password":"","passwd":"x","reset_tip":"t"} gives NewPassword "x". When none is given
    // the result is PasswordNotReturned.
    if (given(reply.new_password)) return PasswordResetOutcome{Kind::NewPassword, std::move(*reply.new_password)};
    if (given(reply.passwd)) return PasswordResetOutcome{Kind::NewPassword, std::move(*reply.passwd)};
    if (given(reply.reset_tip)) return PasswordResetOutcome{Kind::EmailedLink, std::move(*reply.reset_tip)};
    return AppError::PasswordNotReturned();
}

Result<void> classify_password_reply(std::uint16_t status, const std::string& body) {
    switch (status) {
        case 200:
        case 201:
            // A success body is not used; it only goes through accept_dropped_body.
            return accept_dropped_body(body);
        case 400: {
            // A 400 counts as a rejected password. The message is the error_msg, cut for the
            // message, when the body decodes and carries a non-empty one; otherwise it is an
            // excerpt of the raw body.
            auto reason = json_read::decode_text(body, [](const json_read::Value& v) {
                return v.record("struct ErrorMsgBody").nullable<std::string>("error_msg");
            });
            if (reason.ok() && reason.value() && !reason.value()->empty())
                return AppError::WeakPassword(cut_for_message(*reason.value()));
            return AppError::WeakPassword(body_excerpt(body));
        }
        case 401:
            return AppError::InvalidCredentials();
        case 403:
            return AppError::UserManagementNotPermitted();
        case 404:
            return AppError::UserNotFound();
        default:
            return AppError::UnexpectedResponse(fmt::format("HTTP {}: {}", status, body_excerpt(body)));
    }
}

// ---------------------------------------------------------------- inputs

Result<void> check_quota_mb(std::int64_t mb) {
    // One unsigned comparison: every negative number wraps far above the limit.
    if (static_cast<std::uint64_t>(mb) > kMaxQuotaMb) return AppError::InvalidQuota();
    return ok();
}

// Only the fields that are set are added, in the order name, is_active, quota_total, is_staff.
// NoIndividualQuota is sent as "-1" and an int64 as its decimal text; any other alternative sends
// no quota field.
FormPairs user_update_form(const UserUpdateInput& input) {
    FormPairs form;
    if (input.name) form.emplace_back("name", *input.name);
    if (input.is_active) form.emplace_back("is_active", true_false(*input.is_active));
    if (std::holds_alternative<NoIndividualQuota>(input.quota_total_mb)) {
        form.emplace_back("quota_total", "-1");
    } else if (const auto* mb = std::get_if<std::int64_t>(&input.quota_total_mb)) {
        form.emplace_back("quota_total", std::to_string(*mb));
    }
    if (input.is_staff) form.emplace_back("is_staff", true_false(*input.is_staff));
    return form;
}

std::string user_path(std::string_view email) {
    // The email is encoded as a single path segment and the path ends in "/", so sub-paths such as
    // "reset-password/" can be appended.
    return fmt::format("{}{}/", kUsersPath, encode_path_segment(email));
}

// ---------------------------------------------------------------- requests

Result<UserPage> get_user_page(const ApiClient& client, std::uint32_t page, std::uint32_t per_page) {
    // page and per_page go into the query as given.
    PALVORIA_TRY(Reply reply,
                 api_get(client, fmt::format("{}?page={}&per_page={}", kUsersPath, page, per_page)));
    PALVORIA_TRY(std::string body, check_users_response(reply, std::nullopt));
    return parse_user_list(body);
}

Result<std::vector<DecodedUser>> search_user_accounts(const ApiClient& client, std::string_view query) {
    // The query text is encoded before it goes into the URL.
    PALVORIA_TRY(Reply reply, api_get(client, fmt::format("api/v2.1/admin/search-user/?query={}",
                                                          encode_query_value(query))));
    PALVORIA_TRY(std::string body, check_users_response(reply, std::nullopt));
    return parse_user_search(body);
}

Result<DecodedUser> get_user(const ApiClient& client, std::string_view email) {
    PALVORIA_TRY(Reply reply, api_get(client, user_path(email)));
    // Only the requests for a single user map a 404 to UserNotFound.
    PALVORIA_TRY(std::string body, check_users_response(reply, AppError::UserNotFound()));
    return parse_user_body(body);
}

Result<DecodedUser> post_user(const ApiClient& client, const NewUserInput& input) {
    // email, password and is_staff are always sent. name and quota_total are sent only when given,
    // the quota as the given number of MB with no check_quota_mb test here.
    FormPairs form{{"email", input.email}, {"password", input.password}, {"is_staff", true_false(input.is_staff)}};
    if (input.name) form.emplace_back("name", *input.name);
    if (input.quota_total_mb) form.emplace_back("quota_total", std::to_string(*input.quota_total_mb));
    PALVORIA_TRY(Reply reply, api_post_form(client, kUsersPath, form));
    // The text is read here because check_create_user_response takes the status and the body, not
    // the Reply.
    PALVORIA_TRY(std::string text, reply.read_text());
    PALVORIA_TRY(std::string body, check_create_user_response(reply.status, text));
    return parse_user_body(body);
}

Result<DecodedUser> put_user(const ApiClient& client, std::string_view email,
                             const UserUpdateInput& input) {
    PALVORIA_TRY(Reply reply, api_put_form(client, user_path(email), user_update_form(input)));
    PALVORIA_TRY(std::string body, check_users_response(reply, AppError::UserNotFound()));
    return parse_user_body(body);
}

Result<void> remove_user(const ApiClient& client, std::string_view email) {
    PALVORIA_TRY(Reply reply, api_delete(client, user_path(email)));
    PALVORIA_TRY(std::string body, check_users_response(reply, AppError::UserNotFound()));
    return accept_dropped_body(body);
}

Result<PasswordResetOutcome> request_password_reset(const ApiClient& client, std::string_view email) {
    // The form is empty; the PUT to the reset-password path is the whole request.
    PALVORIA_TRY(Reply reply, api_put_form(client, user_path(email) + "reset-password/", {}));
    PALVORIA_TRY(std::string body, check_users_response(reply, AppError::UserNotFound()));
    return parse_reset_password_reply(body);
}

Result<void> put_user_password(const ApiClient& client, std::string_view email,
                               const std::string& password) {
    PALVORIA_TRY(Reply reply, api_put_form(client, user_path(email), {{"password", password}}));
    PALVORIA_TRY(std::string body, reply.read_text());
    // Uses the password table instead of check_users_response, so a 400 becomes WeakPassword
    // rather than a general failure.
    return classify_password_reply(reply.status, body);
}

}  // namespace palvoria
