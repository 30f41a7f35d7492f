// Commands of NAS file access: the stored connection, connect and
// disconnect, the connection test, and the file commands, which all run
// inside with_nas_session (one re-login after an expired session).
#include "commands/nas.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "api/json_read.h"
#include "api/nas_session.h"
#include "api/text.h"
#include "commands/registry.h"
#include "core/log.h"
#include "core/path_grants.h"
#include "core/utf8.h"
#include "core/thread_pool.h"
#include "db/database.h"
#include "db/nas_store.h"
#include "secrets/secret_store.h"

namespace palvoria {

// Runs the NAS commands: settings are decoded and checked, then kept as one database row with the
// password in the secret store, and a logged-in NasSession is kept in the shared AppState slot
// guarded by its mutex. Each file command runs its requests through with_nas_session, which takes
// the held session and, on NasSessionExpired, logs in again through connect_nas with the stored
// password and repeats the work once. A NasStage records what already succeeded so that the repeat
// does not redo it. Folder-changing commands re-list the folder afterwards, and a move is polled
// through CommandLater continuations until its task ends or polling gives up.
NasSleeper& nas_sleeper() {
    // A function-local static, so every call shares one callable and a test can assign a
    // replacement through the returned reference.
    static NasSleeper sleeper = [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); };
    return sleeper;
}

// Only the CA and the call timeout come from the state's client options; with none set, the
// NasClientOptions defaults stay. The pin is assigned either way, so passing nullopt leaves the
// options without a pin.
NasClientOptions nas_client_options(const AppState& state, std::optional<std::string> pin) {
    NasClientOptions o;
    if (state.client_options) {
        o.ca_pem = state.client_options->ca_pem;
        o.call_timeout = state.client_options->api_timeout;
    }
    o.pinned_public_key = std::move(pin);
    return o;
}

namespace {

// Target name under which this file's log lines are written.
constexpr std::string_view kLogTarget = "palvoria_admin_lib::commands::nas";
// The one secret-store key for the NAS password, so only one password is ever stored, matching the
// single connection row.
const Uuid kNasKey = Uuid::nil();

// ------------------------------------------------------------------ arguments

struct NasInput {
    std::string tailscale_host;
    // Decoded as an unsigned 32-bit value and refused above 65535; the decoder itself does not
    // refuse 0.
    std::uint16_t port = 0;
    std::string username;
    std::string remote_path;
    bool show_root_label = false;
    std::optional<std::string> certificate_pin;
};

// Decodes the command's input record; a missing or mistyped field, or a port over 65535, becomes
// an ArgTypeError carrying the decoder's text, before any other check runs.
NasInput read_nas_input(const Json& value) {
    auto decoded = json_read::decode_json(value, [](const json_read::Value& v) {
        auto r = v.record("struct NasConnectionInputDto");
        NasInput in;
        in.tailscale_host = r.required<std::string>("tailscaleHost");
        in.port = r.required_with("port", [](const json_read::Value& p) {
            std::uint32_t n = p.as_u32();
            if (n > 65535) p.invalid_value("u16");
            return static_cast<std::uint16_t>(n);
        });
        in.username = r.required<std::string>("username");
        in.remote_path = r.required<std::string>("remotePath");
        // An absent or null showRootLabel means false; an absent or null certificatePin stays
        // nullopt.
        in.show_root_label = r.nullable<bool>("showRootLabel").value_or(false);
        in.certificate_pin = r.nullable<std::string>("certificatePin");
        return in;
    });
    if (!decoded.ok()) throw ArgTypeError(decoded.error().text());
    return std::move(decoded).value();
}

// Every field is required; the sort strings are only read here and are judged later by
// parse_nas_sort in check_query.
NasListQuery read_list_query(const Json& value) {
    auto decoded = json_read::decode_json(value, [](const json_read::Value& v) {
        auto r = v.record("struct NasListQueryDto");
        NasListQuery q;
        q.path = r.required<std::string>("path");
        q.offset = r.required<std::uint64_t>("offset");
        q.limit = r.required<std::uint64_t>("limit");
        q.sort_by = r.required<std::string>("sortBy");
        q.sort_direction = r.required<std::string>("sortDirection");
        return q;
    });
    if (!decoded.ok()) throw ArgTypeError(decoded.error().text());
    return std::move(decoded).value();
}

// No pin passes; a pin that is present but malformed is refused, with a shortened copy of it in
// the message.
Result<void> check_pin(const std::optional<std::string>& pin) {
    if (pin && !is_valid_public_key_pin(*pin)) return AppError::InvalidRequestData(cut_for_message(*pin));
    return {};
}

// Lengths and characters no NAS setting may have, before anything else reads
// them: a host name is at most 253 characters, a path at most 4,096 bytes.
Result<void> check_settings_text(const NasInput& in) {
    // The host is trimmed before it is measured, so surrounding whitespace does not count toward
    // the 253 characters; the username and path are measured untrimmed.
    std::string_view host = trim_unicode(in.tailscale_host);
    if (host.size() > 253 || has_control_character(host)) return AppError::InvalidUrl(cut_for_message(host));
    if (has_control_character(in.username) || in.username.size() > kMaxNasPathBytes)
        return AppError::InvalidRequestData(cut_for_message(in.username));
    if (in.remote_path.size() > kMaxNasPathBytes || has_control_character(in.remote_path))
        return AppError::NasInvalidPath(cut_for_message(trim_unicode(in.remote_path)));
    return {};
}

// ------------------------------------------------------------ stored things

Result<std::optional<NasConnection>> read_row(const AppState& state) {
    // The database lock is held only for this read, on the calling thread.
    PALVORIA_TRY(auto db, state.db->lock_or_error());
    return read_nas_connection(*db);
}

// The held session is swapped into a local under the mutex and destroyed after the lock is
// released, so its destructor never runs while other threads wait on the mutex.
void drop_session(const AppState& state) {
    std::optional<NasSession> old;
    {
        std::lock_guard lock(state.nas_session->mutex);
        old.swap(state.nas_session->value);
    }
}

// Same swap as drop_session: the new session goes in, and the previous one, if any, is destroyed
// outside the lock.
void put_session(const AppState& state, NasSession session) {
    std::optional<NasSession> old(std::move(session));
    {
        std::lock_guard lock(state.nas_session->mutex);
        old.swap(state.nas_session->value);
    }
}

// load_nas_connection: the NasStatus reply.
Result<Json> nas_status_json(const AppState& state) {
    struct Read {
        std::optional<NasConnection> row;
        bool has_password = false;
    };
    // The row and whether a password exists are read on a blocking worker; the secret store is
    // asked only when a row exists.
    PALVORIA_TRY(Read read, run_blocking("read the NAS connection", [db_mutex = state.db,
                                                                      secrets = state.secrets]() -> Result<Read> {
        Read out;
        {
            PALVORIA_TRY(auto db, db_mutex->lock_or_error());
            PALVORIA_TRY(out.row, read_nas_connection(*db));
        }
        if (out.row) {
            PALVORIA_TRY(auto pw, secrets->get(kNasKey));
            out.has_password = pw.has_value();
        }
        return out;
    }));
    // connected only reports that a session is held; nothing here checks it against the NAS.
    bool held = false;
    {
        std::lock_guard lock(state.nas_session->mutex);
        held = state.nas_session->value.has_value();
    }
    Json out;
    // Without a row the reply is fixed: no connection, no password, not connected, even if a
    // secret were somehow stored.
    if (!read.row) {
        out["connection"] = nullptr;
        out["hasPassword"] = false;
        out["connected"] = false;
        return out;
    }
    const auto& r = *read.row;
    Json c;
    c["tailscaleHost"] = r.tailscale_host;
    c["port"] = r.port;
    c["username"] = r.username;
    c["remotePath"] = r.remote_path;
    c["enabled"] = r.enabled;
    c["showRootLabel"] = r.show_root_label;
    c["certificatePin"] = r.cert_pin_sha256 ? Json(*r.cert_pin_sha256) : Json(nullptr);
    out["connection"] = std::move(c);
    out["hasPassword"] = read.has_password;
    out["connected"] = held;
    return out;
}

// ------------------------------------------------------------ the session

bool equals_ignoring_case(std::string_view a, std::string_view b);

// Host ignoring case, port and username exactly; the remote path and pin do not count, so changing
// only those keeps the same target.
bool same_target(const NasConnection& a, const NasConnection& b) {
    return equals_ignoring_case(a.tailscale_host, b.tailscale_host) && a.port == b.port && a.username == b.username;
}

// The stored row and, when asked, its password, read under the database lock:
// saving a new host, port or user drops the password under the same lock, so
// the two always belong together.
struct RowAndPassword {
    std::optional<NasConnection> row;
    std::optional<std::string> password;
};

// The secret lookup happens while the database lock is still held, so no save can retarget the row
// between the two reads.
Result<RowAndPassword> read_row_and_password(const AppState& state, bool with_password) {
    return run_blocking("read the NAS connection", [db_mutex = state.db, secrets = state.secrets,
                                                    with_password]() -> Result<RowAndPassword> {
        RowAndPassword out;
        PALVORIA_TRY(auto db, db_mutex->lock_or_error());
        PALVORIA_TRY(out.row, read_nas_connection(*db));
        if (out.row && with_password) {
            PALVORIA_TRY(out.password, secrets->get(kNasKey));
        }
        return out;
    });
}

// The connect flow; nullopt when the NAS asks for a one-time code.
Result<std::optional<NasSession>> connect_nas(const AppState& state, const std::optional<std::string>& password,
                                              const std::optional<std::string>& otp) {
    // The stored password is fetched only when the caller supplied none.
    PALVORIA_TRY(RowAndPassword read, read_row_and_password(state, !password));
    if (!read.row) return AppError::NasNotConfigured();
    // A copy of the row, so the store step below can capture it by value.
    const NasConnection row_value = *read.row;
    const NasConnection* row = &row_value;
    std::string pw;
    if (password) {
        pw = *password;
    } else {
        if (!read.password) return AppError::NasPasswordMissing();
        pw = std::move(*read.password);
    }
    PALVORIA_TRY(HttpUrl base, nas_base_url(row->tailscale_host, row->port));
    auto options = nas_client_options(state, row->cert_pin_sha256);
    std::optional<std::string_view> code;
    if (otp) code = *otp;
    PALVORIA_TRY(NasLoginOutcome login, nas_login(base, row->username, pw, code, options));
    // A login that wants a one-time code gives an empty optional, not an error.
    if (login.needs_otp()) return std::optional<NasSession>();
    std::string cgi = nas_api_info(base, options);
    PALVORIA_TRY(NasSession session, build_nas_client(base, std::move(*login.sid), std::move(cgi),
                                                      row->remote_path, options));
    // A supplied password is stored only after a successful login, and only if the row still names
    // the same target under the lock; if the row was removed or retargeted meanwhile, the new
    // session is discarded and NasPasswordMissing is returned.
    if (password) {
        // Kept only for the target it was just accepted by.
        PALVORIA_TRY(bool kept, run_blocking("store the NAS password", [db_mutex = state.db, secrets = state.secrets,
                                                                        pw, row_value]() -> Result<bool> {
            PALVORIA_TRY(auto db, db_mutex->lock_or_error());
            PALVORIA_TRY(auto now, read_nas_connection(*db));
            if (!now || !same_target(*now, row_value)) return false;
            PALVORIA_TRY(auto current, secrets->get(kNasKey));
            // An unchanged password skips the write.
            if (current && *current == pw) return true;
            PALVORIA_CHECK(secrets->set(kNasKey, pw));
            return true;
        }));
        if (!kept) return AppError::NasPasswordMissing();
    }
    return std::optional<NasSession>(std::move(session));
}

Result<void> relogin_nas(const AppState& state) {
    // Up to three attempts, pausing only after a transient failure: attempt 1 fails, wait 200 ms;
    // attempt 2 fails, wait 400 ms; attempt 3's error is returned as it is.
    std::chrono::milliseconds wait(200);
    for (int attempt = 1;; ++attempt) {
        auto r = connect_nas(state, std::nullopt, std::nullopt);
        if (r.ok()) {
            // If the stored password now needs a one-time code, no unattended login is possible,
            // so the caller sees the session as expired.
            if (!r.value()) return AppError::NasSessionExpired();
            put_session(state, std::move(*r.value()));
            return {};
        }
        const AppError& e = r.error();
        bool transient = e.kind() == ErrorKind::Network || e.kind() == ErrorKind::NasUnreachable;
        // Errors other than network or unreachable ones are returned at once, without retrying.
        if (!transient || attempt >= 3) return std::move(r).error();
        log_write(LogLevel::Debug, kLogTarget, "a NAS újra-bejelentkezés átmeneti hibán elakadt",
                  {{"attempt", std::to_string(attempt)}, {"code", std::string(error_code(e))}});
        nas_sleeper()(wait);
        wait *= 2;
    }
}

// Configured and enabled are checked on every call, then a copy of the held session is taken under
// the mutex, so the caller works without holding the lock.
Result<NasSession> active_nas_session(const AppState& state) {
    PALVORIA_TRY(auto row, read_row(state));
    if (!row) return AppError::NasNotConfigured();
    if (!row->enabled) return AppError::NasDisabled();
    std::lock_guard lock(state.nas_session->mutex);
    if (!state.nas_session->value) return AppError::NasNotConnected();
    return *state.nas_session->value;
}

// What an operation got done before its session expired, so that a repeat
// after the re-login redoes only the stage that met the expiry.
struct NasStage {
    bool change_done = false;            // the NAS accepted the change
    std::optional<std::string> task_id;  // a move task already started
};

// Runs op(session, stage) with the prelude; after NasSessionExpired, logs in
// again once and runs it a second time with the same stage.
template <class F>
auto with_nas_session(const AppState& state, F&& op) -> decltype(op(std::declval<const NasSession&>(),
                                                                    std::declval<NasStage&>())) {
    // One stage shared by both runs, so the progress made in the first survives into the second.
    NasStage stage;
    auto run = [&]() -> decltype(op(std::declval<const NasSession&>(), std::declval<NasStage&>())) {
        PALVORIA_TRY(NasSession session, active_nas_session(state));
        return op(session, stage);
    };
    auto first = run();
    // Success or any other error is final. Only an expired session triggers the re-login, and a
    // failed re-login is returned in place of the expiry.
    if (first.ok() || first.error().kind() != ErrorKind::NasSessionExpired) return first;
    PALVORIA_CHECK(relogin_nas(state));
    // An expiry in this second run is returned, not retried again.
    return run();
}

struct RootedListing {
    std::string root;
    NasListing listing;
};

// The root comes from the same session used for the listing, so the UI paths match the folder
// actually listed.
Result<RootedListing> relist(const NasSession& session, const NasListQuery& query, NasSort sort) {
    PALVORIA_TRY(NasListing listing, nas_list(session, query.path, query.offset, query.limit, sort));
    return RootedListing{session.root, std::move(listing)};
}

Json ui_listing(RootedListing r) { return nas_listing_json(to_ui_listing(r.root, std::move(r.listing))); }

// Every path of a call is judged before the first request: the listing's
// folder, then each entry (never the root itself).
Result<NasSort> check_query(const NasListQuery& query) {
    // The normalized path is discarded; this only proves that query.path is acceptable before any
    // request is sent.
    PALVORIA_TRY(NasSort sort, parse_nas_sort(query));
    PALVORIA_TRY(std::string ignored, normalize_subpath(query.path));
    (void)ignored;
    return sort;
}

Result<std::vector<std::string>> check_entries(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    out.reserve(paths.size());
    for (const auto& p : paths) {
        PALVORIA_TRY(std::string sub, normalize_subpath(p));
        // An entry that normalizes to the empty subpath, the root itself, is refused.
        if (sub.empty()) return AppError::NasInvalidPath(cut_for_message(p));
        out.push_back(std::move(sub));
    }
    return out;
}

// The frame of the commands that change a folder: sort check, `change`
// (skipped once the NAS has accepted it), re-list.
template <class Change>
Result<Json> change_and_relist(const AppState& state, const NasListQuery& query, Change&& change) {
    PALVORIA_TRY(NasSort sort, check_query(query));
    PALVORIA_TRY(RootedListing listing,
                 with_nas_session(state, [&](const NasSession& session, NasStage& stage) -> Result<RootedListing> {
                     // If the change succeeded but the re-list met the expiry, the repeat after
                     // re-login only re-lists; if the change itself met it, the change is tried
                     // again.
                     if (!stage.change_done) {
                         PALVORIA_CHECK(change(session, stage));
                         stage.change_done = true;
                     }
                     return relist(session, query, sort);
                 }));
    return ui_listing(std::move(listing));
}

// Each entry is joined onto the root in order; the first failing join aborts the whole list.
Result<std::vector<std::string>> map_paths(const std::string& root, const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    out.reserve(paths.size());
    for (const auto& p : paths) {
        PALVORIA_TRY(std::string nas, join_entry_path(root, p));
        out.push_back(std::move(nas));
    }
    return out;
}

// Byte-wise comparison through std::tolower on unsigned chars; strings of different lengths fail
// before any byte is compared.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// false is the one-time-code case, not a failure.
Json status_reply(bool connected) {
    Json out;
    out["status"] = connected ? "connected" : "needsOtp";
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Settings

CommandOutcome cmd_nas_status(AppState& state, const Args& /*args*/) { return nas_status_json(state); }

CommandOutcome cmd_save_nas_connection(AppState& state, const Args& args) {
    // The password is optional; without one, a stored password may be kept or dropped below.
    auto input = args.decode<NasInput>("input", read_nas_input);
    auto password = args.opt_string("password");
    // Every check runs before anything is written; the URL from nas_base_url is built only so that
    // a host and port it cannot form are refused.
    PALVORIA_CHECK(check_settings_text(input));
    PALVORIA_TRY(std::string root, validate_remote_path(input.remote_path));
    PALVORIA_TRY(HttpUrl ignored, nas_base_url(input.tailscale_host, input.port));
    (void)ignored;
    PALVORIA_CHECK(check_pin(input.certificate_pin));
    NasConnectionValues values;
    // The host and user are stored trimmed, and the path is stored as the root that
    // validate_remote_path returned.
    values.tailscale_host = std::string(trim_unicode(input.tailscale_host));
    values.port = input.port;
    values.username = std::string(trim_unicode(input.username));
    values.remote_path = root;
    values.show_root_label = input.show_root_label;
    values.cert_pin_sha256 = input.certificate_pin;

    // Writes the row (and a new password); true when the session's target
    // changed. A stored password belongs to the host, port and user it was
    // saved with: a new target without a new password drops it first, under
    // the lock the connect flow reads both under.
    PALVORIA_TRY(bool retargeted, run_blocking("save the NAS connection", [db_mutex = state.db, secrets = state.secrets,
                                                                         values, password]() -> Result<bool> {
        PALVORIA_TRY(auto db, db_mutex->lock_or_error());
        PALVORIA_TRY(auto before, read_nas_connection(*db));
        // The host is compared ignoring case here but exactly in the retargeted test: changing
        // "NAS.local" to "nas.local" keeps the password yet still drops the session.
        const bool new_account = !before || !equals_ignoring_case(before->tailscale_host, values.tailscale_host) ||
                                 before->port != values.port || before->username != values.username;
        // A new target saved without a new password loses the old one before the row is written.
        if (new_account && !password) PALVORIA_CHECK(secrets->remove(kNasKey));
        PALVORIA_CHECK(upsert_nas_connection_row(*db, values));
        PALVORIA_TRY(auto after, read_nas_connection(*db));
        // A row that is missing right after the upsert is reported as not configured.
        if (!after) return AppError::NasNotConfigured();
        if (password) PALVORIA_CHECK(secrets->set(kNasKey, *password));
        // Any change to host, port, user, remote path or pin counts, since the held session was
        // built for the old values.
        return !before || before->tailscale_host != after->tailscale_host || before->port != after->port ||
               before->username != after->username || before->remote_path != after->remote_path ||
               before->cert_pin_sha256 != after->cert_pin_sha256;
    }));
    if (retargeted) drop_session(state);
    return nas_status_json(state);
}

CommandOutcome cmd_set_nas_enabled(AppState& state, const Args& args) {
    // Enabling needs a stored password, which is checked before the database lock is taken.
    bool enabled = args.boolean("enabled");
    PALVORIA_CHECK(run_blocking("switch the NAS connection", [db_mutex = state.db, secrets = state.secrets,
                                                              enabled]() -> Result<void> {
        if (enabled) {
            PALVORIA_TRY(auto pw, secrets->get(kNasKey));
            if (!pw) return AppError::NasPasswordMissing();
        }
        PALVORIA_TRY(auto db, db_mutex->lock_or_error());
        PALVORIA_TRY(auto changed, update_nas_enabled_row(*db, enabled));
        // No updated row means no connection is configured.
        if (changed == 0) return AppError::NasNotConfigured();
        PALVORIA_TRY(auto row, read_nas_connection(*db));
        if (!row) return AppError::NasNotConfigured();
        return {};
    }));
    // Disabling drops the held session; enabling does not connect.
    if (!enabled) drop_session(state);
    return nas_status_json(state);
}

CommandOutcome cmd_delete_nas_connection(AppState& state, const Args& /*args*/) {
    // The session goes first, then the password, then the row; if removing the secret fails, the
    // row remains.
    drop_session(state);
    PALVORIA_CHECK(run_blocking("delete the NAS connection", [db_mutex = state.db,
                                                              secrets = state.secrets]() -> Result<void> {
        PALVORIA_CHECK(secrets->remove(kNasKey));
        PALVORIA_TRY(auto db, db_mutex->lock_or_error());
        return delete_nas_connection_row(*db);
    }));
    return nas_status_json(state);
}

// ---------------------------------------------------------------------------
// Connecting

CommandOutcome cmd_test_nas_connection(AppState& state, const Args& args) {
    // Logs in with the given settings rather than the stored row, and neither keeps the session
    // nor stores the password.
    auto input = args.decode<NasInput>("input", read_nas_input);
    auto password = args.opt_string("password");
    auto otp = args.opt_string("otp");
    PALVORIA_CHECK(check_settings_text(input));
    PALVORIA_TRY(std::string root, validate_remote_path(input.remote_path));
    PALVORIA_TRY(HttpUrl base, nas_base_url(input.tailscale_host, input.port));
    PALVORIA_CHECK(check_pin(input.certificate_pin));
    const std::string username(trim_unicode(input.username));
    std::string pw;
    if (password) {
        pw = *password;
    } else {
        // The stored password goes only to the host, port and account it was saved for.
        PALVORIA_TRY(RowAndPassword read, read_row_and_password(state, true));
        const auto& row = read.row;
        // Both hosts are trimmed and compared ignoring case; the stored username is compared
        // exactly with the trimmed input.
        bool same = row && equals_ignoring_case(trim_unicode(row->tailscale_host),
                                                trim_unicode(input.tailscale_host)) &&
                    row->port == input.port && row->username == username;
        if (!same || !read.password) return AppError::NasPasswordMissing();
        pw = std::move(*read.password);
    }
    auto options = nas_client_options(state, input.certificate_pin);
    std::optional<std::string_view> code;
    if (otp) code = *otp;
    PALVORIA_TRY(NasLoginOutcome login, nas_login(base, username, pw, code, options));
    if (login.needs_otp()) return status_reply(false);
    std::string cgi = nas_api_info(base, options);
    PALVORIA_TRY(NasSession session, build_nas_client(base, std::move(*login.sid), std::move(cgi), root, options));
    // Lists at most one entry of the remote root, so the test also runs one file request against
    // the configured folder.
    PALVORIA_TRY(NasListing ignored, nas_list(session, "", 0, 1, NasSort{}));
    (void)ignored;
    return status_reply(true);
}

CommandOutcome cmd_nas_connect(AppState& state, const Args& args) {
    auto password = args.opt_string("password");
    auto otp = args.opt_string("otp");
    // Uses the stored row; a supplied password is saved by connect_nas only after it worked.
    PALVORIA_TRY(auto session, connect_nas(state, password, otp));
    if (!session) return status_reply(false);
    // Replaces any held session, and the previous one is destroyed outside the lock.
    put_session(state, std::move(*session));
    return status_reply(true);
}

CommandOutcome cmd_nas_disconnect(AppState& state, const Args& /*args*/) {
    // Only forgets the local session; no request is sent to the NAS.
    drop_session(state);
    return Json(nullptr);
}

// ---------------------------------------------------------------------------
// Files

CommandOutcome cmd_list_nas_dir(AppState& state, const Args& args) {
    auto query = args.decode<NasListQuery>("query", read_list_query);
    PALVORIA_TRY(NasSort sort, check_query(query));
    // A listing changes nothing, so the stage is ignored and an expiry simply leads to a re-list
    // after the re-login.
    PALVORIA_TRY(RootedListing listing,
                 with_nas_session(state, [&](const NasSession& session, NasStage&) { return relist(session, query, sort); }));
    return ui_listing(std::move(listing));
}

CommandOutcome cmd_create_nas_folder(AppState& state, const Args& args) {
    auto query = args.decode<NasListQuery>("query", read_list_query);
    auto name = args.string("name");
    PALVORIA_TRY(NasSort sort, check_query(query));
    (void)sort;
    // The name is judged before any session is used, so a bad name costs no request.
    PALVORIA_CHECK(validate_entry_name(name));
    return change_and_relist(state, query, [&](const NasSession& session, NasStage&) -> Result<void> {
        // Built from the root of the session each run, so the repeat after a re-login uses that
        // session's root.
        PALVORIA_TRY(std::string folder, join_remote_path(session.root, query.path));
        return nas_call(session, "SYNO.FileStation.CreateFolder", 2, "create",
                        {{"folder_path", json_array_param({folder})}, {"name", json_array_param({name})}});
    });
}

CommandOutcome cmd_rename_nas_entry(AppState& state, const Args& args) {
    auto query = args.decode<NasListQuery>("query", read_list_query);
    auto path = args.string("path");
    auto new_name = args.string("newName");
    PALVORIA_TRY(NasSort sort, check_query(query));
    (void)sort;
    // The entry is proved to be a non-root path up front, though the NAS path is joined again
    // inside the change.
    PALVORIA_TRY(auto entries, check_entries({path}));
    (void)entries;
    PALVORIA_CHECK(validate_entry_name(new_name));
    return change_and_relist(state, query, [&](const NasSession& session, NasStage&) -> Result<void> {
        PALVORIA_TRY(std::string nas_path, join_entry_path(session.root, path));
        return nas_call(session, "SYNO.FileStation.Rename", 2, "rename",
                        {{"path", json_array_param({nas_path})}, {"name", json_array_param({new_name})}});
    });
}

CommandOutcome cmd_delete_nas_entries(AppState& state, const Args& args) {
    auto query = args.decode<NasListQuery>("query", read_list_query);
    auto paths = args.strings("paths");
    PALVORIA_TRY(NasSort sort, check_query(query));
    (void)sort;
    PALVORIA_TRY(auto entries, check_entries(paths));
    (void)entries;
    return change_and_relist(state, query, [&](const NasSession& session, NasStage&) -> Result<void> {
        PALVORIA_TRY(auto nas_paths, map_paths(session.root, paths));
        // Folders are deleted together with their contents.
        return nas_call(session, "SYNO.FileStation.Delete", 2, "delete",
                        {{"path", json_array_param(nas_paths)}, {"recursive", "true"}});
    });
}

namespace {

// Shared read-only by every poll continuation; it holds what the final re-list needs.
struct MoveTask {
    NasListQuery query;
    NasSort sort;
    std::string task_id;
};

// One status poll of a started move; between polls the command waits as a
// CommandLater, holding no worker. After a re-login it resumes the same task.
CommandOutcome poll_move(AppState& state, std::shared_ptr<const MoveTask> move, MovePolling polling) {
    // Each poll has its own with_nas_session, so an expiry while polling re-logs in and resumes
    // the same task id.
    PALVORIA_TRY(bool finished, with_nas_session(state, [&](const NasSession& session, NasStage&) -> Result<bool> {
                     return nas_move_finished(session, move->task_id);
                 }));
    if (finished) {
        PALVORIA_TRY(RootedListing listing,
                     with_nas_session(state, [&](const NasSession& session, NasStage&) -> Result<RootedListing> {
                         return relist(session, move->query, move->sort);
                     }));
        return ui_listing(std::move(listing));
    }
    // Once the polling state gives up, the unfinished task is reported as timed out with its id.
    if (polling.gave_up()) return AppError::NasTaskTimedOut(cut_for_message(move->task_id));
    // The continuation captures state by reference and shares move; next is the polling state that
    // follows this pause.
    return CommandLater{polling.delay, [&state, move, next = polling.after_pause()]() {
                            return poll_move(state, move, next);
                        }};
}

}  // namespace

CommandOutcome cmd_move_nas_entries(AppState& state, const Args& args) {
    auto query = args.decode<NasListQuery>("query", read_list_query);
    auto paths = args.strings("paths");
    auto destination = args.string("destination");
    PALVORIA_TRY(NasSort sort, check_query(query));
    PALVORIA_TRY(auto sources, check_entries(paths));
    // For the check below, source a/b refuses destination a/b and a/b/c but allows a/bc, since
    // only a prefix ending in a slash counts.
    PALVORIA_TRY(std::string dest, normalize_subpath(destination));
    // A folder cannot be moved onto itself or into itself.
    for (const auto& src : sources)
        if (dest == src || dest.rfind(src + "/", 0) == 0) return AppError::NasInvalidPath(cut_for_message(destination));
    // With the task id kept in the stage, a re-login after the start only returns that id and
    // never starts a second move.
    PALVORIA_TRY(std::string task_id,
                 with_nas_session(state, [&](const NasSession& session, NasStage& stage) -> Result<std::string> {
                     if (!stage.task_id) {
                         PALVORIA_TRY(auto nas_paths, map_paths(session.root, paths));
                         PALVORIA_TRY(std::string nas_dest, join_remote_path(session.root, destination));
                         PALVORIA_TRY(stage.task_id, nas_move_start(session, nas_paths, nas_dest));
                     }
                     return *stage.task_id;
                 }));
    // The query and sort are kept so the finished move re-lists the folder the command started
    // from.
    auto move = std::make_shared<const MoveTask>(MoveTask{query, sort, std::move(task_id)});
    // The first poll runs now, with a fresh polling state.
    return poll_move(state, std::move(move), MovePolling{});
}

CommandOutcome cmd_upload_nas_file(AppState& state, const Args& args) {
    auto query = args.decode<NasListQuery>("query", read_list_query);
    auto local_path = args.string("localPath");
    PALVORIA_TRY(NasSort sort, check_query(query));
    (void)sort;
    // The local file must have been granted for reading before its name or contents are touched.
    if (!path_grants().granted(local_path, GrantUse::Read)) return AppError::LocalFileUnreadable(kPathNotGranted);
    std::string name = std::filesystem::path(local_path).filename().string();
    // A path ending in a separator has an empty filename and is refused here.
    if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name))
        return AppError::LocalFileUnreadable(cut_for_message(local_path));
    // The name the file gets on the NAS follows the rule of every new name.
    PALVORIA_CHECK(validate_entry_name(name));
    // The file is opened before any session is used, so an unreadable file fails without a
    // request.
    PALVORIA_TRY(auto source, UploadSource::open(local_path));
    return change_and_relist(state, query, [&](const NasSession& session, NasStage&) -> Result<void> {
        PALVORIA_TRY(std::string folder, join_remote_path(session.root, query.path));
        return nas_upload(session, folder, name, source);
    });
}

CommandOutcome cmd_download_nas_file(AppState& state, const Args& args) {
    auto path = args.string("path");
    auto target = args.string("targetPath");
    PALVORIA_TRY(auto entries, check_entries({path}));
    (void)entries;
    // The target must be granted for writing before anything is fetched.
    if (!path_grants().granted(target, GrantUse::Write)) return AppError::LocalFileUnwritable(kPathNotGranted);
    // No re-list follows, since the NAS folder is unchanged, and the reply is null.
    PALVORIA_CHECK(with_nas_session(state, [&](const NasSession& session, NasStage&) -> Result<void> {
        PALVORIA_TRY(std::string nas_path, join_entry_path(session.root, path));
        return nas_download(session, nas_path, target);
    }));
    return Json(nullptr);
}

}  // namespace palvoria
