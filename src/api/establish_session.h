#pragma once
// The connect flow shared by `connect` (a stored token) and `authenticate`
// (a token just issued): checks the server and the token, stamps the
// profile, stores the token when asked to and fills the session slot.

#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "api/server_session.h"
#include "core/json.h"
#include "core/result.h"
#include "core/uuid.h"

namespace palvoria {

struct AppState;
struct ClientOptions;
struct Profile;

struct ConnectedInfo {
    std::string profile_id;
    std::string profile_name;
    std::string base_url;  // as stored with the profile
    std::string username;
    std::string canonical_email;
    std::string server_version;  // "{major}.{minor}.{patch}"
    std::string edition;         // "pro" or "ce"
    std::vector<std::string> features;  // each once, in byte order
};
struct NeedsCredentials {};
struct NeedsOtpCode {};

// The reply of connect and authenticate.
using ConnectResult = std::variant<NeedsCredentials, NeedsOtpCode, ConnectedInfo>;

// {"status":"needsCredentials"} | {"status":"needsOtp"} |
// {"status":"connected","profileId",…,"features":[…]} in this key order.
Json connect_result_json(const ConnectResult& result);

// Runs the flow for `profile` with `token`. `slot` is the content of the
// session slot, locked by the caller for the whole call; it is replaced only
// when every step succeeded. `token_to_store` is saved under the profile id
// after the profile was stamped.
Result<ConnectedInfo> establish_session(const AppState& state, const Profile& profile, std::string token,
                                        std::optional<ServerSession>& slot,
                                        std::optional<std::string> token_to_store);

// The settings of the clients the flow makes (AppState::client_options, or
// the product's defaults).
const ClientOptions& client_options_of(const AppState& state);

// The stored token of a profile, on the blocking pool.
Result<std::optional<std::string>> get_stored_token(const AppState& state, const Uuid& profile_id);
Result<void> store_token(const AppState& state, const Uuid& profile_id, std::string token);
Result<void> remove_stored_token(const AppState& state, const Uuid& profile_id);

}  // namespace palvoria
