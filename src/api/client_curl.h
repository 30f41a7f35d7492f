#pragma once
// libcurl plumbing of the client: RAII owners, the pool, URL parsing. Only
// the client's own sources include this.

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <chrono>
#include <variant>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "core/result.h"

namespace palvoria::client_detail {

struct EasyDeleter {
    void operator()(CURL* h) const noexcept { curl_easy_cleanup(h); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;

struct ShareDeleter {
    void operator()(CURLSH* h) const noexcept { curl_share_cleanup(h); }
};
using SharePtr = std::unique_ptr<CURLSH, ShareDeleter>;

struct UrlDeleter {
    void operator()(CURLU* h) const noexcept { curl_url_cleanup(h); }
};
using UrlPtr = std::unique_ptr<CURLU, UrlDeleter>;

struct MimeDeleter {
    void operator()(curl_mime* m) const noexcept { curl_mime_free(m); }
};
using MimePtr = std::unique_ptr<curl_mime, MimeDeleter>;

// A header list owner.
class SList {
public:
    SList() = default;
    SList(const SList&) = delete;
    SList& operator=(const SList&) = delete;
    ~SList() { curl_slist_free_all(list_); }
    bool append(const std::string& line) {
        curl_slist* next = curl_slist_append(list_, line.c_str());
        if (!next) return false;
        list_ = next;
        return true;
    }
    curl_slist* get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

enum class PoolKind { Api, Transfer };

// What sets one pool apart beyond its kind. The defaults are the Seafile
// client's; the NAS client pins a key, refuses redirects and keeps its
// addresses (which carry the session id) out of the log.
struct PoolSettings {
    std::string ca_pem;                      // roots trusted
    std::chrono::milliseconds api_timeout{std::chrono::seconds(30)};  // Api pools: whole request
    // "sha256//<base64>": the server must present exactly this public key;
    // the chain and name checks are then replaced by the pin.
    std::optional<std::string> pinned_public_key;
    bool follow_redirects = true;  // false: a redirect is returned as the reply
    bool log_requests = true;      // a debug line per request (address redacted)
    std::chrono::seconds read_limit{60};  // Transfer pools: the longest silence between two reads
};

}  // namespace palvoria::client_detail

namespace palvoria {

// One pool: a share object (DNS and TLS sessions) plus idle easy handles,
// each keeping its own open connections for reuse.
class HttpPool {
public:
    using PoolKind = client_detail::PoolKind;
    using EasyPtr = client_detail::EasyPtr;
    static Result<std::shared_ptr<HttpPool>> make(PoolKind kind, std::string ca_pem,
                                              std::chrono::milliseconds api_timeout);
    static Result<std::shared_ptr<HttpPool>> make(PoolKind kind, client_detail::PoolSettings settings);
    ~HttpPool();
    HttpPool(const HttpPool&) = delete;
    HttpPool& operator=(const HttpPool&) = delete;

    PoolKind kind() const { return kind_; }
    const std::string& ca_pem() const { return settings_.ca_pem; }
    std::chrono::milliseconds api_timeout() const { return settings_.api_timeout; }
    const client_detail::PoolSettings& settings() const { return settings_; }
    CURLSH* share() const { return share_.get(); }

    // An easy handle for one request; give it back with release().
    Result<EasyPtr> acquire();
    void release(EasyPtr handle);

private:
    HttpPool(PoolKind kind, client_detail::PoolSettings settings)
        : kind_(kind), settings_(std::move(settings)) {}
    static void lock_cb(CURL*, curl_lock_data data, curl_lock_access, void* self);
    static void unlock_cb(CURL*, curl_lock_data data, void* self);

    PoolKind kind_;
    client_detail::PoolSettings settings_;
    client_detail::SharePtr share_;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
    std::mutex idle_mutex_;
    std::vector<EasyPtr> idle_;
};

}  // namespace palvoria

namespace palvoria::client_detail {

// Parses an absolute URL; nullopt text is the parser's message.
struct ParsedUrl {
    HttpUrl url;
    std::string scheme;
    bool has_user_info = false;
    bool has_query = false;
    bool has_fragment = false;
};
// The parsed form, or the parser's message.
std::variant<ParsedUrl, std::string> parse_url(std::string_view text);

// "error sending request for url (…)" and the like, with its cause.
ErrorObjectPtr network_error(std::string top, std::string cause);

// "Name: value", or "Name;" for an empty value. Network when the value holds
// anything but visible ASCII, space and tab (curl would send it as is).
Result<std::string> header_line(std::string_view name, std::string_view value,
                                std::string_view url_for_errors);

// Receives the body of the final reply as it arrives.
class BodySink {
public:
    virtual ~BodySink() = default;
    // Called once before the first data; false aborts the transfer.
    virtual bool begin(long status) = 0;
    // The same with the reply's headers (names lower case); by default begin().
    virtual bool begin_reply(long status, const std::vector<std::pair<std::string, std::string>>& headers) {
        (void)headers;
        return begin(status);
    }
    virtual bool write(const char* data, std::size_t size) = 0;
};

// A sink that keeps the body in memory.
class MemorySink : public BodySink {
public:
    bool begin(long) override { return true; }
    // Room for the announced length up front (a few megabytes at most: the
    // announcement is the server's word), instead of growing while it arrives.
    bool begin_reply(long status, const std::vector<std::pair<std::string, std::string>>& headers) override {
        for (const auto& [name, value] : headers) {
            if (name != "content-length") continue;
            std::size_t length = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
            if (ec == std::errc() && end == value.data() + value.size())
                body.reserve(std::min<std::size_t>(length, std::size_t{8} << 20));
            break;
        }
        return begin(status);
    }
    bool write(const char* data, std::size_t size) override {
        body.append(data, size);
        return true;
    }
    std::string body;
};

// A download into a new temporary file beside its target (created with
// O_EXCL|O_NOFOLLOW, so a name or link planted there is refused), renamed over
// the target on commit; a body that is not the file (an error reply) stays in
// memory for its error text. Without a commit the temporary file is removed.
class TempFileSink : public BodySink {
public:
    explicit TempFileSink(const std::filesystem::path& target);
    ~TempFileSink() override;
    TempFileSink(const TempFileSink&) = delete;
    TempFileSink& operator=(const TempFileSink&) = delete;

    bool write(const char* data, std::size_t size) override;
    // Flushes, closes and renames the file over the target (replace_with_temp:
    // a replaced file's permission bits are kept); a failure removes it.
    Result<void> commit(const std::filesystem::path& target);

    bool is_file() const { return is_file_; }
    const std::optional<AppError>& error() const { return error_; }
    const std::string& error_body() const { return error_body_; }

protected:
    // Called once the reply is known: true starts the file, false keeps the
    // body in memory. False from here (the file could not be created) aborts.
    bool start(bool to_file);

private:
    std::filesystem::path temp_;
    int fd_ = -1;
    bool is_file_ = false;
    bool created_ = false;
    bool keep_ = false;
    std::optional<AppError> error_;
    std::string error_body_;
};

// "<message> (os error N)" for an errno value.
std::string os_error_text(int err);

struct Exchange {
    std::string method;  // GET, POST, PUT, DELETE
    std::string url;     // absolute
    std::vector<std::string> header_lines;     // "Name: value" / "Name;"
    std::optional<std::string> authorization;  // the full header line; dropped across origins
    std::optional<std::string> body;           // a form body
    std::optional<std::string> content_type;   // its header line; dropped with it
    const MultipartForm* multipart = nullptr;
    // Set to curl's code when the transfer fails (before or after the headers).
    CURLcode* failure_code = nullptr;
};

struct Outcome {
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    // A transport failure after the final reply's headers had arrived.
    ErrorObjectPtr body_error;
};

// Sends the exchange, following redirects by hand. A failure before the final
// reply's headers is Network.
Result<Outcome> perform(HttpPool& pool, Exchange ex, BodySink& sink);

// The caller's Reply from an outcome and the body its sink kept.
Reply to_reply(Outcome out, std::string body);

}  // namespace palvoria::client_detail
