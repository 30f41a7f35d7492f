#pragma once
// The user accounts of the Seafile admin API ("api/v2.1/admin/users/…" and
// "api/v2.1/admin/search-user/"): the area's reply check, the server's user
// record and its conversion into the record the web interface receives, and
// the requests of the account commands.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "api/client.h"
#include "api/json_read.h"
#include "api/server_time.h"
#include "core/json.h"
#include "core/json_writer.h"
#include "core/result.h"

namespace palvoria {

// ---------------------------------------------------------------- records

// One account as the server sends it. Only `email` is required; absent texts
// are empty, absent flags false, absent quotas 0, absent times none.
struct RawUser {
    std::string email;
    std::string name;
    std::string contact_email;
    std::string login_id;
    bool is_staff = false;
    bool is_active = false;
    std::int64_t quota_usage = 0;
    std::int64_t quota_total = 0;
    std::string role;
    std::optional<Timestamp> create_time;
    std::optional<Timestamp> last_login;
    std::optional<Timestamp> last_access_time;
};

// An account after decoding: the server's negative quota figures folded
// away (a negative total means "no individual quota", a usage below 1 is 0).
struct DecodedUser {
    std::string email;
    std::string name;
    std::string contact_email;
    std::string login_id;
    bool is_staff = false;
    bool is_active = false;
    std::uint64_t quota_usage = 0;
    std::optional<std::uint64_t> quota_total;
    std::string role;
    std::optional<Timestamp> create_time;
    std::optional<Timestamp> last_login;
    std::optional<Timestamp> last_access_time;
};

// The account flags: a JSON boolean, or the integers 0 and 1.
bool read_bool_or_int(const json_read::Value& v);
// "struct RawUser".
RawUser read_raw_user(const json_read::Value& v);
DecodedUser normalize_user(RawUser raw);

// The web interface's `User`: twelve camelCase keys, always all present,
// times as RFC 3339 in UTC or null.
Json user_from_raw(const DecodedUser& user);
Json users_from_raw(const std::vector<DecodedUser>& users);
// The same records written straight as JSON text.
void write_user(JsonWriter& out, const DecodedUser& user);
void write_users(JsonWriter& out, const std::vector<DecodedUser>& users);

struct UserPage {
    std::vector<DecodedUser> users;
    std::uint64_t total_count = 0;
};

// ---------------------------------------------------------------- replies

// The users area's status check: the body of a 200/201, InvalidCredentials
// for 401, UserManagementNotPermitted for 403, `not_found` for 404 when the
// operation names one, else UnexpectedResponse "HTTP {status}: {excerpt}". A
// body that cannot be read is Network.
Result<std::string> check_users_response(const Reply& reply,
                                         const std::optional<AppError>& not_found);

// A creation's own check: a 400 whose body says "already exists" is
// UserAlreadyExists; 404 and other 400s are unexpected.
Result<std::string> check_create_user_response(std::uint16_t status, const std::string& body);

// Body decoders: an HTML page is ResponseNotJson, anything that does not
// decode is UnexpectedResponse with the reader's message. One bad element
// fails a whole list.
Result<DecodedUser> parse_user_body(std::string_view body);
Result<UserPage> parse_user_list(std::string_view body);
Result<std::vector<DecodedUser>> parse_user_search(std::string_view body);

// What a password reset did: set a new password (shown once to the
// administrator, never logged) or e-mailed the user a link.
struct PasswordResetOutcome {
    enum class Kind { NewPassword, EmailedLink };
    Kind kind = Kind::EmailedLink;
    std::string text;  // the new password or the server's tip

    // {"kind":"newPassword","password":…} or {"kind":"emailedLink","tip":…}
    Json to_json() const;
};

Result<PasswordResetOutcome> parse_reset_password_reply(std::string_view body);
// A set-password reply: a 400 is WeakPassword with the server's reason; a
// 200 or 201 is judged by accept_dropped_body (api/shared_records.h).
Result<void> classify_password_reply(std::uint16_t status, const std::string& body);

// ---------------------------------------------------------------- inputs

// The largest quota in megabytes that may be set (2^30).
inline constexpr std::uint64_t kMaxQuotaMb = 1073741824;
// InvalidQuota unless 0 <= mb <= kMaxQuotaMb.
Result<void> check_quota_mb(std::int64_t mb);

struct NewUserInput {
    std::string email;
    std::string password;
    std::optional<std::string> name;
    std::optional<std::int64_t> quota_total_mb;
    bool is_staff = false;
};

// The quota member of an update has three states: left alone, set to "no
// individual quota" (sent as -1), or set to a number of megabytes.
struct NoIndividualQuota {
    friend bool operator==(NoIndividualQuota, NoIndividualQuota) = default;
};
using QuotaChange = std::variant<std::monostate, NoIndividualQuota, std::int64_t>;

// Each member is sent only when given.
struct UserUpdateInput {
    std::optional<std::string> name;
    QuotaChange quota_total_mb;
    std::optional<bool> is_active;
    std::optional<bool> is_staff;
};

// name, is_active, quota_total, is_staff: in that order, each when given.
FormPairs user_update_form(const UserUpdateInput& input);

// "api/v2.1/admin/users/{encoded email}/"; the e-mail is already trimmed.
std::string user_path(std::string_view email);

// ---------------------------------------------------------------- requests
// The e-mails passed in are already trimmed (and, for a new account,
// validated); inputs are already checked.

Result<UserPage> get_user_page(const ApiClient& client, std::uint32_t page, std::uint32_t per_page);
Result<std::vector<DecodedUser>> search_user_accounts(const ApiClient& client, std::string_view query);
// One account; UserNotFound when the server does not know it.
Result<DecodedUser> get_user(const ApiClient& client, std::string_view email);
Result<DecodedUser> post_user(const ApiClient& client, const NewUserInput& input);
// Also the deactivation step of bulk offboarding (is_active false only).
Result<DecodedUser> put_user(const ApiClient& client, std::string_view email,
                             const UserUpdateInput& input);
// The reply is judged by accept_dropped_body (api/shared_records.h).
Result<void> remove_user(const ApiClient& client, std::string_view email);
Result<PasswordResetOutcome> request_password_reset(const ApiClient& client, std::string_view email);
Result<void> put_user_password(const ApiClient& client, std::string_view email,
                               const std::string& password);

}  // namespace palvoria
