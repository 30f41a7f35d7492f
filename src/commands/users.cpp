// Commands of user accounts: list, search, create, change, delete, and the
// two password commands.
#include <cstdint>
#include <limits>
#include <string>

#include "api/address_rules.h"
#include "api/admin_users.h"
#include "commands/registry.h"

namespace palvoria {

namespace {

// ------------------------------------------------- argument records

const Json* member(const Json& obj, std::string_view key) {
    // Returns a pointer to the member, or nullptr when it is missing. The object is not
    // type-checked here; the record readers call require_object first.
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

std::string read_text(const Json& v) {
    if (!v.is_string()) throw ArgTypeError(invalid_type(v, "a string"));
    return v.get<std::string>();
}

bool read_bool(const Json& v) {
    if (!v.is_boolean()) throw ArgTypeError(invalid_type(v, "a boolean"));
    return v.get<bool>();
}

// A whole number in the signed 64-bit range; no fraction, no exponent.
std::int64_t read_i64(const Json& v) {
    if (v.is_number_unsigned()) {
        // Values above INT64_MAX, such as 9223372036854775808, are refused as invalid values.
        // Numbers with a fraction, such as 1.5, fail both integer tests and are refused as having
        // the wrong type.
        if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw ArgTypeError(invalid_value(v, "i64"));
        return static_cast<std::int64_t>(v.get<std::uint64_t>());
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    throw ArgTypeError(invalid_type(v, "i64"));
}

const Json& require_object(const Json& v, std::string_view record) {
    if (!v.is_object()) throw ArgTypeError(invalid_type(v, record));
    return v;
}

const Json& require_member(const Json& obj, std::string_view key) {
    const Json* v = member(obj, key);
    // The message names the missing key in backticks, for example: missing field `email`.
    if (!v) throw ArgTypeError("missing field `" + std::string(key) + "`");
    return *v;
}

// A member whose null counts as absent.
const Json* given(const Json& obj, std::string_view key) {
    const Json* v = member(obj, key);
    // A missing member and an explicit null are treated alike, so optional fields may be sent as
    // null.
    return v && !v->is_null() ? v : nullptr;
}

NewUserInput read_new_user_input(const Json& v) {
    const Json& obj = require_object(v, "struct NewUserInput");
    // email and password are required strings. name and quotaTotalMb may be missing or null.
    // isStaff is read through member, not given, so a null isStaff reaches read_bool and is
    // refused as not a boolean.
    NewUserInput in;
    in.email = read_text(require_member(obj, "email"));
    in.password = read_text(require_member(obj, "password"));
    if (const Json* name = given(obj, "name")) in.name = read_text(*name);
    if (const Json* quota = given(obj, "quotaTotalMb")) in.quota_total_mb = read_i64(*quota);
    if (const Json* staff = member(obj, "isStaff")) in.is_staff = read_bool(*staff);
    return in;
}

UserUpdateInput read_user_update_input(const Json& v) {
    const Json& obj = require_object(v, "struct UserUpdateInput");
    UserUpdateInput in;
    if (const Json* name = given(obj, "name")) in.name = read_text(*name);
    // quotaTotalMb has three cases: missing leaves the field at its default, null requests
    // NoIndividualQuota, and a number sets the quota.
    if (const Json* quota = member(obj, "quotaTotalMb")) {
        if (quota->is_null()) {
            in.quota_total_mb = NoIndividualQuota{};
        } else {
            in.quota_total_mb = read_i64(*quota);
        }
    }
    if (const Json* active = given(obj, "isActive")) in.is_active = read_bool(*active);
    if (const Json* staff = given(obj, "isStaff")) in.is_staff = read_bool(*staff);
    return in;
}

}  // namespace

CommandOutcome cmd_list_users(AppState& state, const Args& args) {
    const std::uint32_t page = args.page("page");
    const std::uint32_t per_page = args.u32("perPage");
    return with_client(state, [&](const ApiClient& client) -> Result<JsonText> {
        PALVORIA_TRY(UserPage users, get_user_page(client, page, per_page));
        // The size estimate is 400 bytes per user plus 64.
        JsonWriter out(users.users.size() * 400 + 64);
        out.begin_object();
        out.key("users");
        write_users(out, users.users);
        out.key("totalCount");
        out.number(users.total_count);
        out.key("page");
        out.number(page);
        out.key("perPage");
        out.number(per_page);
        out.end_object();
        return std::move(out).take();
    });
}

CommandOutcome cmd_search_users(AppState& state, const Args& args) {
    const std::string query = args.string("query");
    return with_client(state, [&](const ApiClient& client) -> Result<JsonText> {
        // The reply is a bare array of users with no paging fields; the 2 spare bytes cover "[]"
        // when nothing matches.
        PALVORIA_TRY(auto users, search_user_accounts(client, query));
        JsonWriter out(users.size() * 400 + 2);
        write_users(out, users);
        return std::move(out).take();
    });
}

CommandOutcome cmd_create_user(AppState& state, const Args& args) {
    NewUserInput input = args.decode<NewUserInput>("input", read_new_user_input);
    // The email is replaced by what validate_email returns, and the quota is checked only when one
    // was given. Both checks run before any request is sent.
    PALVORIA_TRY(input.email, validate_email(input.email));
    if (input.quota_total_mb) PALVORIA_CHECK(check_quota_mb(*input.quota_total_mb));
    return with_client(state, [&](const ApiClient& client) -> Result<Json> {
        PALVORIA_TRY(DecodedUser user, post_user(client, input));
        return user_from_raw(user);
    });
}

CommandOutcome cmd_update_user(AppState& state, const Args& args) {
    const std::string email_arg = args.string("email");
    const UserUpdateInput input = args.decode<UserUpdateInput>("input", read_user_update_input);
    // The email is checked before the quota, so an unknown-format email is reported first.
    PALVORIA_TRY(const std::string email, existing_account_email(email_arg));
    // Only a numeric quota is range-checked; a missing quota or NoIndividualQuota passes through
    // to put_user.
    if (const auto* mb = std::get_if<std::int64_t>(&input.quota_total_mb)) PALVORIA_CHECK(check_quota_mb(*mb));
    return with_client(state, [&](const ApiClient& client) -> Result<Json> {
        PALVORIA_TRY(DecodedUser user, put_user(client, email, input));
        return user_from_raw(user);
    });
}

CommandOutcome cmd_delete_user(AppState& state, const Args& args) {
    const std::string email_arg = args.string("email");
    PALVORIA_TRY(const std::string email, existing_account_email(email_arg));
    // The result of remove_user is returned as it is.
    return with_client(state, [&](const ApiClient& client) { return remove_user(client, email); });
}

CommandOutcome cmd_reset_user_password(AppState& state, const Args& args) {
    const std::string email_arg = args.string("email");
    PALVORIA_TRY(const std::string email, existing_account_email(email_arg));
    return with_client(state, [&](const ApiClient& client) -> Result<Json> {
        PALVORIA_TRY(PasswordResetOutcome outcome, request_password_reset(client, email));
        // The reply is the reset outcome's own JSON form.
        return outcome.to_json();
    });
}

CommandOutcome cmd_set_user_password(AppState& state, const Args& args) {
    const std::string email_arg = args.string("email");
    const std::string password = args.string("password");
    PALVORIA_TRY(const std::string email, existing_account_email(email_arg));
    // The password is sent without any local check; only the email is validated first.
    return with_client(state, [&](const ApiClient& client) { return put_user_password(client, email, password); });
}

}  // namespace palvoria
