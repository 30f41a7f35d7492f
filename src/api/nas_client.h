#pragma once
// The NAS (Synology FileStation) client: address and path rules, login and
// API discovery, the request and reply layer, listing, the change calls and
// the two file transfers. It sends through the API client's curl machinery
// (api/client_curl.h) with NAS pools of its own:
//
//   - HTTPS only, no User-Agent, no headers of our own, redirects never
//     followed (a 3xx comes back as the reply and is judged by its body);
//   - the certificate is always checked: against the built-in roots, or,
//     when the administrator trusted a self-signed certificate, against its
//     pinned public key ("sha256//<base64 of the SPKI's SHA-256>");
//   - request addresses carry the session id, so they never reach a log line
//     and every transport error text is cut by redact_urls (and scrubbed of
//     the session id besides).
//
// When a handshake fails on an untrusted certificate, a probe handshake that
// sends nothing reads the server's public key; the error's detail then ends
// in " (public key sha256//<base64>)" so the settings form can offer to pin it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/client.h"
#include "api/nas_session.h"
#include "core/json.h"
#include "core/result.h"

namespace palvoria {

// How NAS connections are made. Tests set ca_pem and short limits; the
// product uses the built-in roots and the fixed limits.
struct NasClientOptions {
    std::optional<std::string> ca_pem;
    std::chrono::milliseconds call_timeout{std::chrono::seconds(30)};
    std::optional<std::string> pinned_public_key;  // "sha256//…"
};

// ------------------------------------------------------------- address rules

// "https://{host}:{port}/webapi/" from the trimmed host. EmptyAddress,
// InvalidUrl (host, or "host (parser message)"), AddressContainsCredentials.
Result<HttpUrl> nas_base_url(std::string_view host, std::uint16_t port);

// Every "http…" token (up to white space, '"', '\'' or ')') loses what
// follows its first "?", written "?…".
std::string redact_urls(std::string_view text);

// True for the public-key pin form this program stores: "sha256//" and the
// 44-character base64 of a SHA-256 digest.
bool is_valid_public_key_pin(std::string_view pin);

// The discovered FileStation path when it is a plain relative path of safe
// characters (no "..", scheme, "//", "?" or "#"); otherwise "entry.cgi".
std::string safe_cgi_path(std::string_view discovered);

// ------------------------------------------------------------------ sessions

// A call pool (whole-request limit) or a transfer pool (10 s to connect,
// 60 s without data). Network when curl cannot make one.
Result<std::shared_ptr<HttpPool>> build_nas_http_client(const NasClientOptions& options);
Result<NasSession> build_nas_client(HttpUrl base, std::string sid, std::string cgi_path, std::string root,
                                    const NasClientOptions& options);

// The result of a login exchange: a session id, or "a one-time code is needed".
struct NasLoginOutcome {
    std::optional<std::string> sid;  // nullopt: NeedsOtp
    bool needs_otp() const { return !sid.has_value(); }
};

Result<NasLoginOutcome> nas_login(const HttpUrl& base, std::string_view account, std::string_view password,
                                  std::optional<std::string_view> otp, const NasClientOptions& options);
// The CGI path of SYNO.FileStation.List; "entry.cgi" on any failure.
std::string nas_api_info(const HttpUrl& base, const NasClientOptions& options);

// The server's public key as "sha256//<base64>", read by a handshake that
// checks nothing and sends nothing; nullopt when it cannot be had.
std::optional<std::string> nas_probe_public_key(const HttpUrl& base, const NasClientOptions& options);

// ------------------------------------------------------- requests and replies

using NasParams = std::vector<std::pair<std::string, std::string>>;

// The most of a JSON reply (or of a download's error body) that is read; a
// longer one is UnknownServerData. Downloaded files stream without a cap.
inline constexpr std::size_t kMaxNasReplyBytes = 4 * 1024 * 1024;
// The longest query a call sends; a longer one is InvalidRequestData.
inline constexpr std::size_t kMaxNasQueryBytes = 64 * 1024;

std::string filestation_query(std::string_view api, int version, std::string_view method,
                              const NasParams& params);
std::string json_string_param(std::string_view text);
std::string json_array_param(const std::vector<std::string>& texts);

// The CGI address with the query and "&_sid=…" last; InvalidUrl when it
// cannot be formed or would leave the base's scheme, host and port.
Result<std::string> with_sid(const NasSession& session, std::string_view query);

AppError map_filestation_code(std::uint32_t code);

// A reply body judged as an envelope. With `need_data`, a success without
// data (or with null) is UnknownServerData; the data is returned (null when
// not needed). `sid` is scrubbed from every detail.
Result<Json> parse_envelope(std::string_view body, bool need_data, std::string_view sid);

// A GET on the call connection; the reply whatever its status, or the
// transport error (NasCertificateUntrusted / NasUnreachable, redacted).
Result<Reply> nas_get(const NasSession& session, std::string_view api, int version, std::string_view method,
                      const NasParams& params);
// nas_get and the envelope of a call whose data is not needed.
Result<void> nas_call(const NasSession& session, std::string_view api, int version, std::string_view method,
                      const NasParams& params);

// -------------------------------------------------------------- remote paths

// Paths and names longer than this are refused before anything is sent.
inline constexpr std::size_t kMaxNasPathBytes = 4096;

// True for C0 controls, DEL and U+0080–U+009F.
bool has_control_character(std::string_view text);

// The browse root of the settings: trimmed, absolute, no "..", no control
// character, at most 4,096 bytes, not a volume path, trailing "/" removed
// ("/" when nothing is left).
Result<std::string> validate_remote_path(std::string_view path);
// A path below the root as the interface names it, made canonical: empty and
// "." pieces dropped ("" is the root itself). NasInvalidPath for a control
// character or more than 4,096 bytes, NasPathOutsideRoot for a ".." piece.
Result<std::string> normalize_subpath(std::string_view p);
// root + "/" + the canonical p (root alone for the root itself).
Result<std::string> join_remote_path(std::string_view root, std::string_view p);
// The same for an entry that is changed or fetched: a path that resolves to
// the root itself is NasInvalidPath.
Result<std::string> join_entry_path(std::string_view root, std::string_view p);
// The interface path of a NAS path: the root removed on a segment boundary only.
std::string strip_root_prefix(std::string_view root, std::string_view q);
// A new name for a folder or an entry: NasInvalidPath for "/", a control
// character, "." and "..". Blank names go to the NAS as they are.
Result<void> validate_entry_name(std::string_view name);

// ------------------------------------------------------------------- listing

enum class NasSortKey { Name, Size, Modified };
enum class NasSortDirection { Asc, Desc };

struct NasListQuery {
    std::string path;
    std::uint64_t offset = 0;
    std::uint64_t limit = 0;
    std::string sort_by;
    std::string sort_direction;
};

struct NasSort {
    NasSortKey key = NasSortKey::Name;
    NasSortDirection direction = NasSortDirection::Asc;
};

// InvalidRequestData with the text that is not a sort key / direction.
Result<NasSort> parse_nas_sort(const NasListQuery& query);

struct NasEntry {
    std::string name;
    std::string path;
    bool is_dir = false;
    std::optional<std::uint64_t> size;
    std::optional<std::string> modified;
};

struct NasListing {
    std::string path;
    std::uint64_t total = 0;
    std::uint64_t offset = 0;
    std::vector<NasEntry> entries;
};

// "YYYY-MM-DDTHH:MM:SS+00:00"; nullopt outside the calendar's range.
std::optional<std::string> unix_to_rfc3339_secs(std::int64_t seconds);

Result<NasListing> nas_list(const NasSession& session, std::string_view p, std::uint64_t offset,
                            std::uint64_t limit, NasSort sort);
NasListing to_ui_listing(std::string_view root, NasListing listing);
Json nas_listing_json(const NasListing& listing);

// ------------------------------------------------------------- reply bodies
// The readers of the calls above, on a body already received.

Result<NasLoginOutcome> read_nas_login_body(std::string_view body);
// The CGI path the discovery reply names, or "entry.cgi".
std::string read_nas_api_info_body(std::string_view body);
// A listing (shares of the top level or files of a folder), at most `limit`
// entries kept.
Result<NasListing> read_nas_list_body(std::string_view body, bool shares, std::uint64_t limit,
                                      std::string_view sid);
// The task id of a started move, and whether a move task has finished.
Result<std::string> read_nas_task_body(std::string_view body, std::string_view sid);
Result<bool> read_nas_task_status_body(std::string_view body, std::string_view sid);

// ------------------------------------------------------------------- changes

// Pauses between move status polls; tests put in one that does not wait.
using NasSleeper = std::function<void(std::chrono::nanoseconds)>;

// CopyMove start (paths already NAS paths); the task id.
Result<std::string> nas_move_start(const NasSession& session, const std::vector<std::string>& nas_paths,
                                   const std::string& nas_destination);
// One status poll of a move task: whether it has finished.
Result<bool> nas_move_finished(const NasSession& session, const std::string& task_id);

// The pauses between status polls: 100, 200, … ms, then 2 s; the task counts
// as timed out once the pauses reach 300 s.
struct MovePolling {
    std::chrono::nanoseconds delay = std::chrono::milliseconds(100);
    std::chrono::nanoseconds waited{0};
    MovePolling after_pause() const;
    bool gave_up() const;
};

// Multipart upload of an opened local file (read in pieces of at most 4 KiB).
Result<void> nas_upload(const NasSession& session, const std::string& nas_folder, const std::string& file_name,
                        std::shared_ptr<const UploadSource> source);

// Streams the file into a fresh ".{name}.{uuid}.partial" beside `target`,
// renamed over it when complete.
Result<void> nas_download(const NasSession& session, const std::string& nas_path,
                          const std::filesystem::path& target);

}  // namespace palvoria
