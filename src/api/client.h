#pragma once
// The HTTPS client through which every server command reaches the Seafile
// server.
//
// An ApiClient is made once per session by the connect flow and copied to
// each command (client_from_state / with_client). Copies share the two
// connection pools, so connections are reused across commands, and stay
// usable after the session has been replaced or ended.
//
//   api_http       admin API requests: 30 s for the whole request
//   transfer_http  file links: 10 s to connect, 60 s without data, no overall limit
//
// Both: HTTPS only (requests and redirects), the built-in root certificates
// only, host names checked, HTTP/1.1 with kept-alive connections, no
// User-Agent, no compressed replies, proxies from the usual environment
// variables, redirects followed up to 10 in a row with Authorization and the
// one-time code header dropped when the scheme, host or port changes.
//
// Request operations never look at the status: every reply comes back to the
// caller, who checks it (see check_reply in api/shared_records.h).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace palvoria {

struct AppState;
class HttpPool;  // one libcurl connection pool with its fixed settings

// Only tests (and the end-to-end build) set these; the product uses the
// defaults. There is deliberately no way to turn certificate checks off.
struct ClientOptions {
    // PEM certificates trusted instead of the built-in set.
    std::optional<std::string> ca_pem;
    // The whole-request limit of admin requests.
    std::chrono::milliseconds api_timeout{std::chrono::seconds(30)};
    // The longest silence of a file-link transfer (whole seconds, at least 1).
    std::chrono::seconds transfer_read_limit{60};
};

// A parsed https address.
struct HttpUrl {
    std::string text;   // normalised, as sent
    std::string host;   // lower case; an IPv6 address in brackets
    std::uint16_t port = 443;
    std::string path;   // begins with "/"
};

struct ApiClient {
    HttpUrl base_url;  // https, no user info, path ending in "/"
    std::string api_token;
    std::shared_ptr<HttpPool> api_http;
    std::shared_ptr<HttpPool> transfer_http;

    // Parses `base_url` (https, no user info, no query, path ending in "/")
    // and makes two new pools. A pool that cannot be made is Network.
    static Result<ApiClient> create(std::string_view base_url, std::string api_token,
                                    const ClientOptions& options = {});
};

// A server reply. The body has been received already; a transport failure
// after the status line arrived is kept in body_error and reported by
// read_text(), which is where callers "read the body".
struct Reply {
    std::uint16_t status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // names lower case, in order
    std::string body;                                          // raw bytes
    std::optional<AppError> body_error;

    // The body as UTF-8 (invalid sequences → U+FFFD), or body_error.
    Result<std::string> read_text() const;
    // The first header of that name (any case).
    std::optional<std::string> header(std::string_view name) const;
};

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// name=value&… in application/x-www-form-urlencoded.
std::string encode_form(const FormPairs& pairs);

enum class HttpMethod { Get, Post, Put, Delete };

// One admin API request, for the operations below and for the few requests
// that need more (the sign-in sends no token and a one-time-code header).
struct ApiRequest {
    HttpMethod method = HttpMethod::Get;
    std::string path;                // relative to base_url, no leading "/"
    std::optional<FormPairs> form;   // a form body
    std::vector<std::pair<std::string, std::string>> headers;  // extra; an empty value is sent empty
    bool authorize = true;           // Authorization: Token {api_token}
    bool accept_json = true;         // Accept: application/json; false: curl's "*/*"
};

// Joins, checks and sends one request on api_http with Accept:
// application/json (unless the request asks for none). InvalidUrl when the path cannot be joined (a "." or ".."
// segment, a leading "/", a scheme, or a parser failure: "{path without its
// query} ({reason})");
// Network for a header value with control characters (nothing is sent) and
// for every transport failure.
Result<Reply> api_send(const ApiClient& client, const ApiRequest& request);

// The InvalidUrl api_send would answer for `path`, without sending anything:
// lets a command check a later request before it changes something.
Result<void> api_check_path(const ApiClient& client, std::string_view path);

Result<Reply> api_get(const ApiClient& client, std::string_view path);
Result<Reply> api_post_form(const ApiClient& client, std::string_view path, const FormPairs& pairs);
Result<Reply> api_put_form(const ApiClient& client, std::string_view path, const FormPairs& pairs);
Result<Reply> api_delete(const ApiClient& client, std::string_view path);
Result<Reply> api_delete_form(const ApiClient& client, std::string_view path, const FormPairs& pairs);

// A local file opened for an upload: a regular file only, its size taken
// from the open descriptor (so what is declared is what was checked). Closed
// with the last copy.
class UploadSource {
public:
    // Opens without following a FIFO into a blocking wait; anything but a
    // regular file is LocalFileUnreadable("not a regular file"), an open or
    // stat failure LocalFileUnreadable with the system's text.
    static Result<std::shared_ptr<const UploadSource>> open(const std::filesystem::path& path);
    ~UploadSource();
    UploadSource(const UploadSource&) = delete;
    UploadSource& operator=(const UploadSource&) = delete;

    int fd() const noexcept { return fd_; }
    std::uint64_t size() const noexcept { return size_; }

private:
    UploadSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    int fd_;
    std::uint64_t size_;
};

// A multipart/form-data body. File parts stream from disk; the request
// declares its whole length. Names and file names are percent-encoded the
// way browsers do, or, with `backslash_escapes`, written with a backslash
// before "\" and "\"" (callers then refuse control characters in them).
struct MultipartForm {
    struct Part {
        std::string name;
        std::string value;                         // text parts
        std::optional<std::filesystem::path> file; // file parts named by path
        std::string filename;                      // file parts: the name sent
        // Streamed parts: `read` fills at most the given bytes and returns the
        // count (0 at the end; CURL_READFUNC_ABORT-like failure: SIZE_MAX).
        std::function<std::size_t(char*, std::size_t)> read;
        std::uint64_t size = 0;                    // streamed parts: the declared length
        std::optional<std::string> content_type;   // file and streamed parts
    };
    std::vector<Part> parts;
    bool backslash_escapes = false;

    MultipartForm& text(std::string name, std::string value);
    MultipartForm& file(std::string name, std::filesystem::path path, std::string filename);
    // Streams an open source in pieces of at most 4096 bytes, declared with
    // the source's size.
    MultipartForm& file(std::string name, std::shared_ptr<const UploadSource> source, std::string filename);
};

// POST of `form` to an absolute upload link on transfer_http, with Accept:
// application/json and no Authorization. An address that does not parse is
// Network. The reply comes back whatever its status. Links carry access
// tokens: errors and log lines show only their scheme and host.
Result<Reply> api_upload_multipart(const ApiClient& client, std::string_view url,
                                   const MultipartForm& form);

// Streams an absolute download link into `target` on transfer_http (no
// Authorization, no Accept of its own) through ".{name}.{uuid}.partial"
// beside it (created new, never through a symbolic link), renamed over
// `target` when complete. Not 200 →
// ServerOperationFailed(file_server_error_text(body)); transport →
// Network; local file → LocalFileUnwritable. A failed transfer removes its
// temporary file and leaves `target` untouched; a replaced target keeps its
// permission bits.
Result<void> api_download_to_file(const ApiClient& client, std::string_view url,
                                  const std::filesystem::path& target);

// A copy of the session's client; NotConnectedToServer without a session.
// Holds the session lock only while copying.
Result<ApiClient> client_from_state(const AppState& state);

// Runs `op(ApiClient)` with a copy of the session's client, or returns
// NotConnectedToServer without running it.
template <class F>
auto with_client(const AppState& state, F&& op) -> decltype(op(std::declval<ApiClient>())) {
    auto client = client_from_state(state);
    if (!client.ok()) return std::move(client).error();
    return op(std::move(client).value());
}

}  // namespace palvoria
