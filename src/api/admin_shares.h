#pragma once
// The library shares of the admin API ("api/v2.1/admin/shares/"): reading
// the user and group shares of one library, changing and removing one share,
// the endpoint's status check, and the records a share and its target travel
// in. Every share here is a library-level share: the requests name the
// library's root folder, "/".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "api/json_read.h"
#include "api/shared_records.h"
#include "core/json.h"
#include "core/json_writer.h"
#include "core/result.h"

namespace palvoria {

inline constexpr std::string_view kSharesPath = "api/v2.1/admin/shares/";

enum class ShareType { User, Group };
// "user" or "group".
std::string_view share_type_text(ShareType type) noexcept;

// To whom a share is made. The name is empty when it is not known (targets
// built from the interface's input never carry one).
struct ShareTarget {
    ShareType type = ShareType::User;
    std::string email;      // user targets
    std::int64_t id = 0;    // group targets
    std::string name;

    static ShareTarget user(std::string email, std::string name = {});
    static ShareTarget group(std::int64_t id, std::string name = {});
    friend bool operator==(const ShareTarget&, const ShareTarget&) = default;
};
// {"kind":"user","email","name"} or {"kind":"group","id","name"}
Json to_json(const ShareTarget& target);
// The same record written straight as JSON text.
void write_share_target(JsonWriter& out, const ShareTarget& target);
// The form value naming the target: the e-mail, or the id in decimal.
std::string share_to_text(const ShareTarget& target);
// The sort key of a target: "user:{email}" or "group:{id}".
std::string share_target_key(const ShareTarget& target);

struct ShareEntry {
    ShareTarget target;
    SharePermission permission = parse_share_permission("r");
};
// {"target": …, "permission": text}
Json to_json(const ShareEntry& entry);
void write_share_entry(JsonWriter& out, const ShareEntry& entry);

// One share as the server sends it ("struct RawShare"). Absent and null
// texts and ids read as none; `permission` and `is_admin` are required.
struct RawShare {
    std::optional<std::string> user_email;
    std::optional<std::string> user_name;
    std::optional<std::int64_t> group_id;
    std::optional<std::string> group_name;
    std::string permission;
    bool is_admin = false;
};
RawShare read_raw_share(const json_read::Value& v);

// How the interface names a target in command arguments.
struct ShareTargetInput {
    std::string kind;
    std::optional<std::string> email;
    std::optional<std::int64_t> id;
};
// "struct ShareTargetInput": `kind` required; `email` text or null; `id` an
// i64 or null; other keys ignored.
ShareTargetInput read_share_target_input(const json_read::Value& v);

// "api/v2.1/admin/shares/?repo_id={id}&share_type={type}&path=%2F"
std::string shares_query_path(std::string_view repo_id, ShareType type);

// 200/201 → the body text. 400: the error text, InvalidSharePermission when
// it contains "permission invalid", else UnexpectedResponse; 401
// InvalidCredentials; 403 ShareManagementNotPermitted; 404 by the error
// text's start ("Folder " FolderNotFound, "User "/"Group "
// ShareTargetNotFound, "Shared items" ShareNotFound, else LibraryNotFound);
// anything else "HTTP {status}: {excerpt}". An unreadable body is Network.
Result<std::string> check_share_response(const Reply& reply);

// A JSON array of RawShare (or one object), each through
// share_target_from_raw; the first failure fails the whole reply.
Result<std::vector<ShareEntry>> parse_shares(std::string_view body);
Result<ShareEntry> parse_share(std::string_view body);

// admin when `is_admin`, else the permission word; a user target when
// `user_email` is there, else a group target when `group_id` is, else
// UnknownServerData "user_email, group_id".
Result<ShareEntry> share_target_from_raw(RawShare raw);

// The target the interface names: InvalidRequestData "id" / "email" / the
// kind text as given (not quoted), EmptyUsername for a blank e-mail.
Result<ShareTarget> share_target_params(const ShareTargetInput& input);

// "r", "rw", "admin" or the kept word.
std::string permission_text(const SharePermission& permission);

// The library id is used as given (the commands trim it).
Result<std::vector<ShareEntry>> get_user_shares(const ApiClient& client, std::string_view repo_id);
Result<std::vector<ShareEntry>> get_group_shares(const ApiClient& client, std::string_view repo_id);
Result<std::vector<ShareEntry>> get_shares(const ApiClient& client, std::string_view repo_id,
                                           ShareType type);

// repo_id, path "/", share_type, share_to: the form that names one share.
FormPairs share_form(std::string_view repo_id, const ShareTarget& target);

// DELETE with the share's form as its body. The reply body is not used, but
// a 200 that is an HTML page (a proxy's sign-in page) is ResponseNotJson,
// never a removal.
Result<void> delete_share(const ApiClient& client, std::string_view repo_id,
                          const ShareTarget& target);

// PUT of the share's form with `permission`; the share as the server
// reports it afterwards.
Result<ShareEntry> put_share_permission(const ApiClient& client, std::string_view repo_id,
                                        const ShareTarget& target, std::string_view permission);

}  // namespace palvoria
