// Commands of server sessions: connecting with a stored token, signing in
// with a password (and a one-time code), disconnecting and signing out.
//
// Locks: the session slot is held across connect's whole flow (so server
// commands wait for it); the database lock only around single statements,
// taken after the session lock, never before it. Secret Service calls run
// on the blocking pool, whose threads never wait for the session lock.
#include <mutex>

#include "api/auth.h"
#include "api/establish_session.h"
#include "api/server_session.h"
#include "api/url.h"
#include "commands/registry.h"
#include "db/profiles_store.h"

namespace palvoria {
namespace {

Result<ConnectResult> connect(const AppState& state, const std::string& profile_id) {
    PALVORIA_TRY(Uuid id, parse_profile_id(profile_id));
    auto& slot = *state.server_session;
    std::lock_guard session_lock(slot.mutex);

    PALVORIA_TRY(Profile profile, load_profile(state, id));
    PALVORIA_TRY(std::optional<std::string> token, get_stored_token(state, id));
    if (!token) return ConnectResult(NeedsCredentials{});

    auto connected = establish_session(state, profile, std::move(*token), slot.value, std::nullopt);
    if (connected) return ConnectResult(std::move(connected).value());
    if (connected.error() != ErrorKind::InvalidCredentials) return std::move(connected).error();
    // The server refuses the stored token: forget it, so the next connect
    // asks for the password at once.
    PALVORIA_CHECK(remove_stored_token(state, id));
    return ConnectResult(NeedsCredentials{});
}

Result<ConnectResult> authenticate(const AppState& state, const std::string& profile_id,
                                   const std::string& password, const std::optional<std::string>& otp) {
    PALVORIA_TRY(Uuid id, parse_profile_id(profile_id));
    PALVORIA_TRY(Profile first, load_profile(state, id));
    PALVORIA_TRY(Url address, normalize_base_url(first.base_url));

    // The sign-in request runs without the session lock: other commands go
    // on meanwhile, and the profile is checked again below.
    PALVORIA_TRY(TokenOutcome outcome,
                 request_auth_token(address, first.username, password, otp, client_options_of(state)));
    if (std::holds_alternative<NeedsOtp>(outcome)) return ConnectResult(NeedsOtpCode{});
    if (std::holds_alternative<WrongOtp>(outcome)) return AppError::InvalidOtp();
    if (std::holds_alternative<WrongCredentials>(outcome)) return AppError::InvalidCredentials();
    std::string token = std::move(std::get<IssuedToken>(outcome).token);

    auto& slot = *state.server_session;
    std::lock_guard session_lock(slot.mutex);
    PALVORIA_TRY(Profile second, load_profile(state, id));
    if (second.base_url != first.base_url || second.username != first.username)
        return AppError::ProfileRetargeted();

    std::string to_store = token;
    PALVORIA_TRY(ConnectedInfo connected,
                 establish_session(state, second, std::move(token), slot.value, std::move(to_store)));
    return ConnectResult(std::move(connected));
}

void disconnect(const AppState& state) {
    auto& slot = *state.server_session;
    std::lock_guard session_lock(slot.mutex);
    slot.value.reset();
}

Result<void> sign_out(const AppState& state) {
    auto& slot = *state.server_session;
    std::lock_guard session_lock(slot.mutex);
    if (!slot.value) return ok();
    // The token goes first: a failed delete leaves the program connected,
    // never disconnected with the token still stored.
    PALVORIA_CHECK(remove_stored_token(state, slot.value->profile_id));
    slot.value.reset();
    return ok();
}

Result<Json> as_json(Result<ConnectResult> result) {
    if (!result) return std::move(result).error();
    return connect_result_json(result.value());
}

}  // namespace

CommandOutcome cmd_connect(AppState& state, const Args& args) {
    auto profile_id = args.string("profileId");
    return as_json(connect(state, profile_id));
}

CommandOutcome cmd_authenticate(AppState& state, const Args& args) {
    auto profile_id = args.string("profileId");
    auto password = args.string("password");
    auto otp = args.opt_string("otp");
    return as_json(authenticate(state, profile_id, password, otp));
}

CommandOutcome cmd_disconnect(AppState& state, const Args& /*args*/) {
    disconnect(state);
    return Json(nullptr);
}

CommandOutcome cmd_sign_out(AppState& state, const Args& /*args*/) { return sign_out(state); }

}  // namespace palvoria
