/*
 * Turns a profile and a token into a live server session. establish_session builds an ApiClient
 * from the normalized base address, then reads the server info (version and feature set), runs
 * probe_admin and reads the account. After that it stamps the profile's last connection time and,
 * when asked, saves the token. Any failing step returns early and leaves the caller's session slot
 * as it was; only the last lines, reached after every step succeeded, replace it. The token
 * helpers send the secret store's get, set and remove through run_blocking, and
 * connect_result_json renders each ConnectResult alternative as a JSON object.
 */
#include "api/establish_session.h"

#include <fmt/format.h>

#include "api/account_info.h"
#include "api/admin_probe.h"
#include "api/client.h"
#include "api/server_info.h"
#include "api/server_time.h"
#include "api/url.h"
#include "app_state.h"
#include "core/thread_pool.h"
#include "db/database.h"
#include "db/profiles_store.h"
#include "secrets/secret_store.h"

namespace palvoria {

// Any alternative other than the two empty markers is read as ConnectedInfo. The features are
// copied into the JSON array in the vector's own order.
Json connect_result_json(const ConnectResult& result) {
    Json j = Json::object();
    if (std::holds_alternative<NeedsCredentials>(result)) {
        j["status"] = "needsCredentials";
    } else if (std::holds_alternative<NeedsOtpCode>(result)) {
        j["status"] = "needsOtp";
    } else {
        const auto& c = std::get<ConnectedInfo>(result);
        j["status"] = "connected";
        j["profileId"] = c.profile_id;
        j["profileName"] = c.profile_name;
        j["baseUrl"] = c.base_url;
        j["username"] = c.username;
        j["canonicalEmail"] = c.canonical_email;
        j["serverVersion"] = c.server_version;
        j["edition"] = c.edition;
        j["features"] = Json::array();
        for (const auto& f : c.features) j["features"].push_back(f);
    }
    return j;
}

const ClientOptions& client_options_of(const AppState& state) {
    // The function-local static is a default-constructed ClientOptions with static lifetime, so
    // the returned reference stays valid even when the state carries no options of its own.
    static const ClientOptions defaults;
    return state.client_options ? *state.client_options : defaults;
}

Result<std::optional<std::string>> get_stored_token(const AppState& state, const Uuid& profile_id) {
    // The lambda captures the secrets handle and the profile id by value, so the blocking task
    // holds its own copies rather than references into the caller's state.
    return run_blocking("secret store get", [secrets = state.secrets, profile_id] { return secrets->get(profile_id); });
}

Result<void> store_token(const AppState& state, const Uuid& profile_id, std::string token) {
    return run_blocking("secret store set", [secrets = state.secrets, profile_id, token = std::move(token)] {
        return secrets->set(profile_id, token);
    });
}

Result<void> remove_stored_token(const AppState& state, const Uuid& profile_id) {
    return run_blocking("secret store delete",
                        [secrets = state.secrets, profile_id] { return secrets->remove(profile_id); });
}

namespace {

// The parameters are bound by number: ?1 is the id and ?2 is the current time as RFC 3339. Zero
// changed rows means no profile has that id, and this is reported as ProfileNotFound rather than
// passing silently.
Result<void> stamp_last_connected(const AppState& state, const Uuid& profile_id) {
    PALVORIA_TRY(auto db, state.db->lock_or_error());
    PALVORIA_TRY(std::int64_t changed,
                 db->execute("UPDATE profiles SET last_connected_at = ?2 WHERE id = ?1",
                             {profile_id.to_string(), format_rfc3339(Timestamp::now())}));
    if (changed == 0) return AppError::ProfileNotFound(profile_id);
    return ok();
}

}  // namespace

Result<ConnectedInfo> establish_session(const AppState& state, const Profile& profile, std::string token,
                                        std::optional<ServerSession>& slot,
                                        std::optional<std::string> token_to_store) {
    // A base address that fails normalize_base_url ends the flow before any client is built.
    PALVORIA_TRY(Url address, normalize_base_url(profile.base_url));
    // Request paths are joined to the address's path; a query or fragment of
    // the stored address never reaches them.
    PALVORIA_TRY(ApiClient client,
                 ApiClient::create(address.without_query().text(), std::move(token), client_options_of(state)));

    PALVORIA_TRY(ServerInfo info, fetch_server_info(client));
    PALVORIA_TRY(ServerVersion version, parse_server_version(info.version));
    std::set<std::string> features(info.features.begin(), info.features.end());
    Edition edition = edition_of(features);

    PALVORIA_CHECK(probe_admin(client));
    PALVORIA_TRY(AccountInfo account, fetch_account_info(client));

    // The stamp and the token store run only after every server call succeeded, in this order. A
    // failing store therefore still leaves the new last_connected_at in place.
    PALVORIA_CHECK(stamp_last_connected(state, profile.id));
    if (token_to_store) PALVORIA_CHECK(store_token(state, profile.id, std::move(*token_to_store)));

    ConnectedInfo result;
    result.profile_id = profile.id.to_string();
    result.profile_name = profile.name;
    result.base_url = profile.base_url;
    result.username = profile.username;
    result.canonical_email = std::move(account.email);
    result.server_version = version_text(version);
    result.edition = std::string(edition_text(edition));
    result.features.assign(features.begin(), features.end());

    // reset before emplace destroys the previous session first, so the old client and the new one
    // never exist in the slot at the same time.
    slot.reset();
    slot.emplace(ServerSession{std::move(client), std::move(features), version, edition, profile.id});
    return result;
}

}  // namespace palvoria
