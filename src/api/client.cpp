/*
 * Sends the program's HTTPS requests through libcurl. ApiClient::create checks the server address
 * and builds two HttpPools: Api, with one deadline per request, and Transfer, with connect and
 * low-speed limits. Each pool shares DNS and TLS sessions between its handles under per-kind
 * mutexes and keeps up to 16 idle easy handles. api_send joins a relative path to the base
 * address, refuses any path that would leave it, and gathers validated headers and a form body
 * into an Exchange. perform then runs the Exchange hop by hop, trusting only the embedded CA text
 * or a pinned key, and follows redirects itself. client_from_state copies the connected session's
 * client.
 */
#include "api/client.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "api/ca_bundle.h"
#include "api/client_curl.h"
#include "api/server_session.h"
#include "api/text.h"
#include "api/url.h"
#include "app_state.h"
#include "core/log.h"

namespace palvoria {

// The end-to-end test program links its own definition; the product keeps
// this one, so it trusts the built-in set alone.
[[gnu::weak]] std::optional<std::string> e2e_extra_ca_pem() { return std::nullopt; }

namespace cd = client_detail;

namespace {

constexpr std::string_view kLogTarget = "palvoria_admin_lib::api::client";
constexpr int kMaxRedirects = 10;
constexpr std::size_t kMaxIdleHandles = 16;

// Joins libcurl's generic text for the code with the error buffer's detail, without its trailing
// line breaks. The detail is left out when the generic text already contains it, so a message
// never repeats itself.
std::string curl_text(CURLcode rc, const char* errbuf) {
    std::string text = curl_easy_strerror(rc);
    std::string_view extra = errbuf ? std::string_view(errbuf) : std::string_view();
    while (!extra.empty() && (extra.back() == '\n' || extra.back() == '\r')) extra.remove_suffix(1);
    if (!extra.empty() && text.find(extra) == std::string::npos) {
        text += ": ";
        text += extra;
    }
    return text;
}

Result<void> global_init() {
    // The static local runs curl_global_init only once, on the first call. Its code is remembered,
    // so a failure is returned on every later call as well.
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK)
        return AppError::Network(cd::network_error("failed to initialise the HTTP client",
                                                   curl_easy_strerror(code)));
    return {};
}

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Collects options; the first failure is reported once.
class Options {
public:
    explicit Options(CURL* h) : h_(h) {}
    template <class T>
    void set(CURLoption option, T value) {
        CURLcode rc = curl_easy_setopt(h_, option, value);
        // Only the first failing code is kept. Later options are still set, and check() reports
        // the earliest cause.
        if (rc != CURLE_OK && first_ == CURLE_OK) first_ = rc;
    }
    Result<void> check() const {
        if (first_ == CURLE_OK) return {};
        return AppError::Network(
            cd::network_error("failed to configure the HTTP request", curl_easy_strerror(first_)));
    }

private:
    CURL* h_;
    CURLcode first_ = CURLE_OK;
};

// State of one hop, shared with the callbacks.
struct Hop {
    CURL* easy = nullptr;
    cd::BodySink* sink = nullptr;
    long status = 0;
    // Set only when the header block of a final (status 200 or more) reply ends. perform uses it
    // to tell a failed body read from a failed send.
    bool headers_done = false;
    // decided flips on the first body write, or after perform for a reply without a body, so that
    // begin_reply runs at most once per hop. discard drops a followed redirect's body.
    bool decided = false;
    bool discard = false;
    bool follow_redirects = true;
    std::vector<std::pair<std::string, std::string>> headers;

    // A hop counts as a redirect only when following is enabled, the status is one of the five
    // redirect codes and a location header came with it. A 302 without Location is handed to the
    // sink like any other reply.
    bool is_redirect() const {
        if (!follow_redirects) return false;
        if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
            return false;
        return std::any_of(headers.begin(), headers.end(),
                           [](const auto& h) { return h.first == "location"; });
    }
    // Names are compared exactly, and on_header stores them lowercased, so callers must pass
    // lowercase names.
    std::optional<std::string> header(std::string_view name) const {
        for (const auto& [n, v] : headers)
            if (n == name) return v;
        return std::nullopt;
    }
};

// libcurl calls this once per header line, including the status line and the blank line that ends
// the block. Returning len accepts the line.
std::size_t on_header(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* hop = static_cast<Hop*>(user);
    std::size_t len = size * count;
    std::string_view line(buffer, len);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.substr(0, 5) == "HTTP/") {
        // A new reply (after 1xx or a proxy's CONNECT reply) starts over.
        hop->headers.clear();
        hop->headers_done = false;
        hop->status = 0;
        auto sp = line.find(' ');
        // The status is the three digits after the first space: "HTTP/1.1 204 No Content" gives
        // 204. A non-digit among them leaves the status at 0.
        if (sp != std::string_view::npos && line.size() >= sp + 4) {
            long code = 0;
            for (std::size_t i = sp + 1; i < sp + 4; ++i) {
                char c = line[i];
                if (c < '0' || c > '9') return len;
                code = code * 10 + (c - '0');
            }
            hop->status = code;
        }
        return len;
    }
    if (line.empty()) {
        // The blank line that ends a 1xx block, such as 100 Continue, does not finish the headers,
        // because its status is below 200.
        if (hop->status >= 200) hop->headers_done = true;
        return len;
    }
    auto colon = line.find(':');
    // Lines without a colon are skipped. Names are lowercased and values trimmed of spaces and
    // tabs, so later lookups ignore case.
    if (colon == std::string_view::npos) return len;
    std::string name = lower(line.substr(0, colon));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    hop->headers.emplace_back(std::move(name), std::string(value));
    return len;
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
    auto* hop = static_cast<Hop*>(user);
    std::size_t len = size * count;
    // A return of 0 makes libcurl abort the transfer with a write error. That is how a sink that
    // refuses the reply or a write stops the request.
    if (!hop->decided) {
        hop->decided = true;
        hop->discard = hop->is_redirect();
        // begin_reply sees only the final reply's status and headers, because on_header clears
        // them at each new status line.
        if (!hop->discard && !hop->sink->begin_reply(hop->status, hop->headers)) return 0;
    }
    if (hop->discard) return len;
    if (len > 0 && !hop->sink->write(data, len)) return 0;
    return len;
}

// A header line that carries a credential besides Authorization: the
// one-time code of a sign-in.
bool is_credential_header(const std::string& line) {
    // The name ends at the first ':' or ';'. The ';' covers the "Name;" form that header_line uses
    // for an empty value.
    const std::string name = lower(std::string_view(line).substr(0, line.find_first_of(":;")));
    return name == "x-seafile-otp";
}

std::string origin_of(const cd::ParsedUrl& u) {
    return fmt::format("{}://{}:{}", u.scheme, u.url.host, u.url.port);
}

std::size_t read_part(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* part = static_cast<MultipartForm::Part*>(user);
    std::size_t n = part->read(buffer, size * count);
    // A part's read returning size_t(-1) aborts the upload. Any other count is passed on, and 0
    // means the part is finished.
    return n == static_cast<std::size_t>(-1) ? CURL_READFUNC_ABORT : n;
}

// Each part is one of three kinds: streamed through read_part with its declared size, a file path
// that libcurl reads itself, or an in-memory value. A content type is added when one is given, and
// the first libcurl error ends the build.
Result<cd::MimePtr> build_mime(CURL* easy, const MultipartForm& form) {
    cd::MimePtr mime(curl_mime_init(easy));
    if (!mime) return AppError::Network(cd::network_error("failed to build the multipart body", "out of memory"));
    for (const auto& p : form.parts) {
        curl_mimepart* part = curl_mime_addpart(mime.get());
        if (!part) return AppError::Network(cd::network_error("failed to build the multipart body", "out of memory"));
        CURLcode rc = curl_mime_name(part, p.name.c_str());
        if (rc == CURLE_OK) {
            if (p.read) {
                rc = curl_mime_data_cb(part, static_cast<curl_off_t>(p.size), &read_part, nullptr, nullptr,
                                       const_cast<MultipartForm::Part*>(&p));
                if (rc == CURLE_OK) rc = curl_mime_filename(part, p.filename.c_str());
            } else if (p.file) {
                rc = curl_mime_filedata(part, p.file->c_str());
                if (rc == CURLE_OK) rc = curl_mime_filename(part, p.filename.c_str());
            } else {
                rc = curl_mime_data(part, p.value.data(), p.value.size());
            }
        }
        if (rc == CURLE_OK && p.content_type) rc = curl_mime_type(part, p.content_type->c_str());
        if (rc != CURLE_OK)
            return AppError::Network(cd::network_error("failed to build the multipart body", curl_easy_strerror(rc)));
    }
    return mime;
}

// Returns the easy handle to its pool when the request is over.
class Lease {
public:
    // Holding the handle here returns it to the pool on every exit path of perform, including
    // errors and early returns.
    Lease(HttpPool& pool, cd::EasyPtr h) : pool_(pool), h_(std::move(h)) {}
    ~Lease() { pool_.release(std::move(h_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    CURL* get() const { return h_.get(); }

private:
    HttpPool& pool_;
    cd::EasyPtr h_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Pool

Result<std::shared_ptr<HttpPool>> HttpPool::make(PoolKind kind, std::string ca_pem,
                                                 std::chrono::milliseconds api_timeout) {
    cd::PoolSettings settings;
    settings.ca_pem = std::move(ca_pem);
    settings.api_timeout = api_timeout;
    return make(kind, std::move(settings));
}

Result<std::shared_ptr<HttpPool>> HttpPool::make(PoolKind kind, cd::PoolSettings settings) {
    // Each pool's handles share a DNS cache and TLS sessions through one share object. Its lock
    // callbacks receive the pool itself as user data.
    PALVORIA_CHECK(global_init());
    std::shared_ptr<HttpPool> pool(new HttpPool(kind, std::move(settings)));
    pool->share_.reset(curl_share_init());
    auto fail = [](std::string cause) {
        return AppError::Network(cd::network_error("failed to create the connection pool", std::move(cause)));
    };
    if (!pool->share_) return fail("out of memory");
    CURLSH* sh = pool->share_.get();
    // Every setopt in the list is evaluated before the loop starts. So all five are always
    // attempted, and the first failure found is reported.
    for (CURLSHcode rc : {curl_share_setopt(sh, CURLSHOPT_LOCKFUNC, &HttpPool::lock_cb),
                          curl_share_setopt(sh, CURLSHOPT_UNLOCKFUNC, &HttpPool::unlock_cb),
                          curl_share_setopt(sh, CURLSHOPT_USERDATA, pool.get()),
                          curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS),
                          curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION)}) {
        if (rc != CURLSHE_OK) return fail(curl_share_strerror(rc));
    }
    return pool;
}

HttpPool::~HttpPool() {
    // Easy handles are destroyed before the share object because they may still refer to it.
    idle_.clear();  // easy handles go before the share they use
    share_.reset();
}

void HttpPool::lock_cb(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    // locks_ is indexed by the curl_lock_data value, giving one mutex per kind of shared data, so
    // DNS and TLS session access do not block each other.
    static_cast<HttpPool*>(self)->locks_[static_cast<std::size_t>(data)].lock();
}

void HttpPool::unlock_cb(CURL*, curl_lock_data data, void* self) {
    static_cast<HttpPool*>(self)->locks_[static_cast<std::size_t>(data)].unlock();
}

Result<cd::EasyPtr> HttpPool::acquire() {
    {
        // Only the pop happens under the mutex. Creating a new handle when none is idle happens
        // outside it.
        std::lock_guard lock(idle_mutex_);
        if (!idle_.empty()) {
            cd::EasyPtr h = std::move(idle_.back());
            idle_.pop_back();
            return h;
        }
    }
    cd::EasyPtr h(curl_easy_init());
    if (!h) return AppError::Network(cd::network_error("failed to create an HTTP request", "out of memory"));
    return h;
}

void HttpPool::release(cd::EasyPtr handle) {
    if (!handle) return;
    std::lock_guard lock(idle_mutex_);
    // A handle released while 16 are already idle is not kept; EasyPtr frees it at the end of this
    // call.
    if (idle_.size() < kMaxIdleHandles) idle_.push_back(std::move(handle));
}

// ---------------------------------------------------------------------------
// URLs, errors, headers

namespace client_detail {

ErrorObjectPtr network_error(std::string top, std::string cause) {
    // Builds a two-level error: the top message wraps the cause as a nested error object.
    return make_error_object(std::move(top), make_error_object(std::move(cause)));
}

// Returns the parsed parts, or libcurl's error text when the address does not parse or a required
// part is missing.
std::variant<ParsedUrl, std::string> parse_url(std::string_view text) {
    UrlPtr u(curl_url());
    if (!u) return std::string("out of memory");
    std::string owned(text);
    CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, owned.c_str(), 0);
    if (rc != CURLUE_OK) return std::string(curl_url_strerror(rc));
    auto get = [&](CURLUPart part, unsigned flags, std::string& out) -> CURLUcode {
        char* value = nullptr;
        CURLUcode r = curl_url_get(u.get(), part, &value, flags);
        if (r == CURLUE_OK && value) out = value;
        curl_free(value);
        return r;
    };
    ParsedUrl p;
    std::string port, ignored;
    if ((rc = get(CURLUPART_URL, 0, p.url.text)) != CURLUE_OK) return std::string(curl_url_strerror(rc));
    if ((rc = get(CURLUPART_SCHEME, 0, p.scheme)) != CURLUE_OK) return std::string(curl_url_strerror(rc));
    if ((rc = get(CURLUPART_HOST, 0, p.url.host)) != CURLUE_OK) return std::string(curl_url_strerror(rc));
    if ((rc = get(CURLUPART_PATH, 0, p.url.path)) != CURLUE_OK) return std::string(curl_url_strerror(rc));
    // CURLU_DEFAULT_PORT fills in the scheme's port, for example 443 for https. CURLUE_NO_PORT
    // leaves the port at its default.
    rc = get(CURLUPART_PORT, CURLU_DEFAULT_PORT, port);
    if (rc == CURLUE_OK) {
        p.url.port = static_cast<std::uint16_t>(std::stoul(port));
    } else if (rc != CURLUE_NO_PORT) {
        return std::string(curl_url_strerror(rc));
    }
    // Scheme and host are lowercased so that the comparisons in join and origin_of ignore case.
    p.scheme = lower(p.scheme);
    p.url.host = lower(p.url.host);
    // Only the presence of user info, query and fragment is recorded; their values are thrown
    // away.
    p.has_user_info = get(CURLUPART_USER, 0, ignored) == CURLUE_OK ||
                      get(CURLUPART_PASSWORD, 0, ignored) == CURLUE_OK;
    p.has_query = get(CURLUPART_QUERY, 0, ignored) == CURLUE_OK;
    p.has_fragment = get(CURLUPART_FRAGMENT, 0, ignored) == CURLUE_OK;
    return p;
}

Result<std::string> header_line(std::string_view name, std::string_view value,
                                std::string_view url_for_errors) {
    for (unsigned char c : value) {
        bool ok = c == '\t' || (c >= 0x20 && c <= 0x7E);
        if (!ok) {
            return AppError::Network(network_error(
                fmt::format("error building request for url ({})", redact_url(url_for_errors)),
                fmt::format("the value of the {} header is not a valid header value", name)));
        }
    }
    // An empty value becomes "Name;", which libcurl sends as a header with an empty value; "Name:"
    // would instead remove the header. For example, X-SEAFILE-OTP with "" becomes
    // "X-SEAFILE-OTP;".
    if (value.empty()) return fmt::format("{};", name);
    return fmt::format("{}: {}", name, value);
}

Result<Outcome> perform(HttpPool& pool, Exchange ex, BodySink& sink) {
    PALVORIA_TRY(EasyPtr owned, pool.acquire());
    Lease lease(pool, std::move(owned));
    CURL* h = lease.get();

    // The mime is built once, from the first hop's form. A redirect that keeps POST reuses it;
    // switching to GET drops it.
    MimePtr mime;
    if (ex.multipart) {
        PALVORIA_TRY(mime, build_mime(h, *ex.multipart));
    }

    // File links carry their access token in the path: only the scheme and
    // host of those are ever shown.
    auto shown = [&pool](std::string_view url) {
        // For the Transfer pool only the origin is ever shown. For the Api pool the address is
        // shown with link tokens and credentials redacted.
        return pool.kind() == PoolKind::Transfer ? link_origin(url) : redact_url(redact_link_tokens(url));
    };
    // Taken once, so the Api deadline covers all hops of the request together.
    const auto start = std::chrono::steady_clock::now();
    for (int redirects = 0;; ++redirects) {
        const std::string shown_url = shown(ex.url);
        auto send_error = [&](std::string cause) {
            return AppError::Network(
                network_error(fmt::format("error sending request for url ({})", shown_url), std::move(cause)));
        };

        // Headers are rebuilt on each hop because a cross-origin redirect may have removed the
        // Authorization and OTP lines.
        SList headers;
        bool headers_ok = true;
        if (ex.authorization) headers_ok &= headers.append(*ex.authorization);
        for (const auto& line : ex.header_lines) headers_ok &= headers.append(line);
        if (ex.body && ex.content_type) headers_ok &= headers.append(*ex.content_type);
        // "Expect:" with no value stops libcurl from adding Expect: 100-continue to request
        // bodies.
        headers_ok &= headers.append("Expect:");
        if (!headers_ok) return send_error("out of memory");

        // The reset clears options left by the pooled handle's previous request or by the previous
        // hop, so each hop sets all of its options afresh.
        curl_easy_reset(h);
        char errbuf[CURL_ERROR_SIZE];
        errbuf[0] = '\0';
        Hop hop;
        hop.easy = h;
        hop.sink = &sink;
        hop.follow_redirects = pool.settings().follow_redirects;
        const auto& pin = pool.settings().pinned_public_key;
        // CURL_BLOB_NOCOPY makes libcurl read the pool's CA string in place, so that string must
        // live at least as long as the request.
        curl_blob ca{const_cast<char*>(pool.ca_pem().data()), pool.ca_pem().size(), CURL_BLOB_NOCOPY};

        Options o(h);
        o.set(CURLOPT_URL, ex.url.c_str());
        o.set(CURLOPT_SHARE, pool.share());
        o.set(CURLOPT_NOSIGNAL, 1L);
        o.set(CURLOPT_ERRORBUFFER, errbuf);
        o.set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        // Only https is allowed. FOLLOWLOCATION 0 leaves every redirect to this loop.
        o.set(CURLOPT_PROTOCOLS_STR, "https");
        o.set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
        o.set(CURLOPT_FOLLOWLOCATION, 0L);
        if (pin) {
            // The pinned key stands in for the chain and the name: curl ends
            // the handshake unless the server's key is exactly this one.
            o.set(CURLOPT_SSL_VERIFYPEER, 0L);
            o.set(CURLOPT_SSL_VERIFYHOST, 0L);
            o.set(CURLOPT_PINNEDPUBLICKEY, pin->c_str());
        } else {
            o.set(CURLOPT_SSL_VERIFYPEER, 1L);
            o.set(CURLOPT_SSL_VERIFYHOST, 2L);
        }
        // Clearing CAINFO and CAPATH leaves the embedded blob as the only source of trust, so no
        // file or directory store is consulted.
        o.set(CURLOPT_CAINFO, static_cast<char*>(nullptr));
        o.set(CURLOPT_CAPATH, static_cast<char*>(nullptr));
        o.set(CURLOPT_CAINFO_BLOB, &ca);
        o.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        o.set(CURLOPT_HEADERFUNCTION, &on_header);
        o.set(CURLOPT_HEADERDATA, &hop);
        o.set(CURLOPT_WRITEFUNCTION, &on_write);
        o.set(CURLOPT_WRITEDATA, &hop);
        o.set(CURLOPT_HTTPHEADER, headers.get());
        if (pool.kind() == PoolKind::Api) {
            auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
            // The hop gets what is left of the budget. With 30000 ms allowed and 12000 ms spent on
            // a first hop, the second hop gets 18000 ms. When nothing is left, the request fails
            // before sending, with libcurl's timeout text.
            auto left = pool.api_timeout() - elapsed;
            if (left.count() <= 0) return send_error(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
            o.set(CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        } else {
            // Transfers have no overall limit. Connecting may take 10 s, and a transfer is cut
            // when it stays below 1 byte/s for read_limit's count, at least 1, taken as libcurl's
            // low-speed time in seconds.
            o.set(CURLOPT_CONNECTTIMEOUT_MS, 10000L);
            o.set(CURLOPT_LOW_SPEED_LIMIT, 1L);
            o.set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max<std::int64_t>(pool.settings().read_limit.count(), 1)));
        }
        if (ex.method == "GET") {
            o.set(CURLOPT_HTTPGET, 1L);
        } else if (ex.method == "POST" && mime) {
            if (ex.multipart->backslash_escapes)
                o.set(CURLOPT_MIME_OPTIONS, static_cast<long>(CURLMIMEOPT_FORMESCAPE));
            o.set(CURLOPT_MIMEPOST, mime.get());
        } else {
            // Setting post fields already makes a POST. Other verbs, such as PUT and DELETE,
            // override the method name while still sending the body.
            if (ex.method != "POST") o.set(CURLOPT_CUSTOMREQUEST, ex.method.c_str());
            if (ex.body) {
                o.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(ex.body->size()));
                // COPYPOSTFIELDS copies the body into libcurl, so the body string is not needed
                // after the options are set.
                o.set(CURLOPT_COPYPOSTFIELDS, ex.body->c_str());
            } else if (ex.method == "POST") {
                // A POST without a body still sends an empty body, declared as zero bytes long.
                o.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
                o.set(CURLOPT_COPYPOSTFIELDS, "");
            }
        }
        PALVORIA_CHECK(o.check());

        CURLcode rc = curl_easy_perform(h);
        // The raw libcurl code is handed back to the caller that asked for it.
        if (rc != CURLE_OK && ex.failure_code) *ex.failure_code = rc;
        if (pool.settings().log_requests && log_enabled(LogLevel::Debug, kLogTarget)) {
            log_write(LogLevel::Debug, kLogTarget, "request finished",
                      {{"method", ex.method}, {"url", shown_url}, {"status", std::to_string(hop.status)}});
        }
        if (rc != CURLE_OK) {
            // The final reply's headers arrived and then the transfer failed. The result is still
            // a reply: the caller gets the status and headers, and the error appears only when the
            // body is read.
            if (hop.headers_done && !hop.is_redirect()) {
                Outcome out;
                out.status = hop.status;
                out.headers = std::move(hop.headers);
                out.body_error = network_error(
                    fmt::format("error reading a response body from url ({})", shown_url), curl_text(rc, errbuf));
                return out;
            }
            return send_error(curl_text(rc, errbuf));
        }

        if (!hop.is_redirect()) {
            if (!hop.decided) {
                hop.decided = true;
                // A reply with no body bytes never reaches on_write, so the sink learns the status
                // and headers here.
                sink.begin_reply(hop.status, hop.headers);  // a reply without a body; the sink keeps its own failure
            }
            Outcome out;
            out.status = hop.status;
            out.headers = std::move(hop.headers);
            return out;
        }

        // A redirect: checked and followed here rather than by curl, so that
        // the scheme, the Authorization header and the method follow our rules.
        auto redirect_error = [&](std::string_view target, std::string cause) {
            return AppError::Network(network_error(
                fmt::format("error following redirect for url ({})", shown(target)), std::move(cause)));
        };
        // Ten redirects are followed; the eleventh fails.
        if (redirects >= kMaxRedirects) return redirect_error(ex.url, "too many redirects");
        UrlPtr u(curl_url());
        if (!u) return send_error("out of memory");
        std::string location = *hop.header("location");
        char* next_text = nullptr;
        // The location is resolved against the current address, so a relative "../x" works.
        // CURLU_NON_SUPPORT_SCHEME lets other schemes parse, so that the https check below can
        // give its own message.
        if (curl_url_set(u.get(), CURLUPART_URL, ex.url.c_str(), 0) != CURLUE_OK ||
            curl_url_set(u.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
            curl_url_get(u.get(), CURLUPART_URL, &next_text, 0) != CURLUE_OK) {
            curl_free(next_text);
            return redirect_error(ex.url, "the redirect location is not a valid address");
        }
        std::string next(next_text);
        curl_free(next_text);
        auto from = parse_url(ex.url);
        auto to = parse_url(next);
        if (!std::holds_alternative<ParsedUrl>(from) || !std::holds_alternative<ParsedUrl>(to))
            return redirect_error(ex.url, "the redirect location is not a valid address");
        const auto& to_url = std::get<ParsedUrl>(to);
        if (to_url.scheme != "https")
            return redirect_error(next, "redirect to a non-HTTPS address is refused");
        // Authorization and the OTP header are dropped across origins and stay dropped for all
        // later hops.
        if (origin_of(std::get<ParsedUrl>(from)) != origin_of(to_url)) {
            // Credentials stay with the origin they were meant for.
            ex.authorization.reset();
            std::erase_if(ex.header_lines, is_credential_header);
        }

        // A 303 turns any method other than GET into GET. A 301 or 302 turns only POST into GET. A
        // 307 or 308 keeps the method and body, so a PUT answered by 302 is sent again as a PUT
        // with its body.
        bool to_get = (hop.status == 303 && ex.method != "GET") ||
                      ((hop.status == 301 || hop.status == 302) && ex.method == "POST");
        if (to_get) {
            ex.method = "GET";
            ex.body.reset();
            ex.content_type.reset();
            mime.reset();
        }
        ex.url = std::move(next);
    }
}

Reply to_reply(Outcome out, std::string body) {
    Reply r;
    // A body error is carried into the Reply, so read_text returns it instead of the partial body.
    r.status = static_cast<std::uint16_t>(out.status);
    r.headers = std::move(out.headers);
    r.body = std::move(body);
    if (out.body_error) r.body_error = AppError::Network(out.body_error);
    return r;
}

}  // namespace client_detail

// ---------------------------------------------------------------------------
// ApiClient

Result<ApiClient> ApiClient::create(std::string_view base_url, std::string api_token,
                                    const ClientOptions& options) {
    auto parsed = cd::parse_url(base_url);
    if (auto* msg = std::get_if<std::string>(&parsed))
        return AppError::InvalidUrl(fmt::format("{} ({})", redact_url(base_url), *msg));
    auto& p = std::get<cd::ParsedUrl>(parsed);
    if (p.scheme != "https") return AppError::InsecureUrl(redact_url(base_url));
    if (p.has_user_info) return AppError::AddressContainsCredentials();
    if (p.has_query || p.has_fragment || p.url.path.empty() || p.url.path.back() != '/')
        return AppError::InvalidUrl(
            fmt::format("{} (a server address ends in \"/\" and has no query)", redact_url(base_url)));

    std::string ca;
    // A CA override replaces the built-in set entirely. The extra test certificates are appended
    // only when no override is given.
    if (options.ca_pem) {
        ca = *options.ca_pem;
    } else {
        ca = std::string(builtin_ca_bundle());
        if (auto extra = e2e_extra_ca_pem()) ca += "\n" + *extra;
    }
    // Both pools trust the same CA text. Only the Transfer pool receives the read limit that
    // drives its low-speed cut-off.
    PALVORIA_TRY(auto api, HttpPool::make(cd::PoolKind::Api, ca, options.api_timeout));
    cd::PoolSettings transfer_settings;
    transfer_settings.ca_pem = std::move(ca);
    transfer_settings.api_timeout = options.api_timeout;
    transfer_settings.read_limit = options.transfer_read_limit;
    PALVORIA_TRY(auto transfer, HttpPool::make(cd::PoolKind::Transfer, std::move(transfer_settings)));
    ApiClient c;
    c.base_url = std::move(p.url);
    c.api_token = std::move(api_token);
    c.api_http = std::move(api);
    c.transfer_http = std::move(transfer);
    return c;
}

// ---------------------------------------------------------------------------
// Replies and forms

Result<std::string> Reply::read_text() const {
    // A body error takes precedence over any partial body. Otherwise the text is returned with
    // invalid UTF-8 repaired by sanitize_utf8.
    if (body_error) return *body_error;
    return sanitize_utf8(body);
}

std::optional<std::string> Reply::header(std::string_view name) const {
    // The name is lowercased to match the names on_header stored. The first matching header is
    // returned.
    std::string wanted = lower(name);
    for (const auto& [n, v] : headers)
        if (n == wanted) return v;
    return std::nullopt;
}

// Pairs keep their order, and both names and values are encoded. No pairs give an empty string.
std::string encode_form(const FormPairs& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) out.push_back('&');
        out += encode_form_value(name);
        out.push_back('=');
        out += encode_form_value(value);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Admin requests

namespace {

constexpr std::size_t kMaxRequestUrl = 8 * 1024;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Why one path segment (as sent, percent-encoded) cannot name exactly one
// resource, or nullopt when it can. An identifier that becomes a segment
// must stay inside it: once decoded it holds no "/" or "\\", no control
// character (C0, DEL, C1) and is not "." or "..". A proxy may decode and
// resolve any of these into a request for another resource.
std::optional<std::string_view> segment_fault(std::string_view seg) {
    std::string decoded;
    decoded.reserve(seg.size());
    for (std::size_t i = 0; i < seg.size(); ++i) {
        // Only well-formed %XX escapes are decoded. "a%2Fb" decodes to "a/b" and is refused, while
        // a stray "%2" stays as is.
        if (seg[i] == '%' && i + 2 < seg.size() &&
            hex_value(seg[i + 1]) >= 0 && hex_value(seg[i + 2]) >= 0) {
            decoded.push_back(static_cast<char>(hex_value(seg[i + 1]) * 16 + hex_value(seg[i + 2])));
            i += 2;
        } else {
            decoded.push_back(seg[i]);
        }
    }
    if (decoded == "." || decoded == "..") return "\".\" and \"..\" segments are refused";
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const auto c = static_cast<unsigned char>(decoded[i]);
        if (c == '/' || c == '\\') return "a path segment must not contain \"/\" or \"\\\"";
        // C1 controls in UTF-8 are the two-byte sequences C2 80 to C2 9F.
        const bool c1 = c == 0xC2 && i + 1 < decoded.size() &&
                        static_cast<unsigned char>(decoded[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(decoded[i + 1]) <= 0x9F;
        if (c < 0x20 || c == 0x7F || c1) return "a path segment must not contain control characters";
    }
    return std::nullopt;
}

// base_url + path, refused unless the result is exactly the base path
// followed by the path as given.
Result<std::string> join(const ApiClient& client, std::string_view path) {
    // The query (a search text, say) stays out of the message.
    const std::string_view path_part = path.substr(0, path.find_first_of("?#"));
    auto invalid = [&](std::string_view reason) {
        return AppError::InvalidUrl(fmt::format("{} ({})", cut_for_message(path_part), reason));
    };
    // The length limit counts the whole path, query included, together with the base address.
    if (client.base_url.text.size() + path.size() > kMaxRequestUrl)
        return invalid("the request address is longer than 8 KiB");
    // A leading "/" or "\" would replace the base path when resolved, so both are refused.
    if (!path.empty() && (path.front() == '/' || path.front() == '\\'))
        return invalid("a request path must be relative");
    std::string_view first_segment = path_part.substr(0, path_part.find('/'));
    // A colon in the first segment would let a path such as "https:x" be read as an absolute
    // address with a scheme.
    if (first_segment.find(':') != std::string_view::npos)
        return invalid("a request path must not name a scheme");
    std::size_t pos = 0;
    // The loop runs while pos is at most the length, so the empty segment after a final "/" is
    // checked too; empty segments pass. "api/v2.1/admin/users/a%40b/" is checked as "api", "v2.1",
    // "admin", "users", "a%40b" and "".
    while (pos <= path_part.size()) {
        std::size_t end = path_part.find('/', pos);
        if (end == std::string_view::npos) end = path_part.size();
        if (auto fault = segment_fault(path_part.substr(pos, end - pos))) return invalid(*fault);
        pos = end + 1;
    }
    std::string full = client.base_url.text + std::string(path);
    // A blank in the query goes on the wire as %20, as the URL standard's
    // query encoding writes it (the statistics window's times carry one).
    if (const auto q = full.find('?'); q != std::string::npos) {
        std::string encoded = full.substr(0, q);
        bool in_fragment = false;
        for (std::size_t i = q; i < full.size(); ++i) {
            in_fragment = in_fragment || full[i] == '#';
            // Spaces are encoded only before the first "#".
            if (full[i] == ' ' && !in_fragment) encoded += "%20";
            else encoded += full[i];
        }
        full = std::move(encoded);
    }
    auto parsed = cd::parse_url(full);
    if (auto* msg = std::get_if<std::string>(&parsed)) return invalid(*msg);
    const auto& p = std::get<cd::ParsedUrl>(parsed);
    // The address libcurl produces must keep the base host and port, and its path must equal the
    // base path plus the path exactly as given. Any normalisation by the parser therefore fails
    // the join.
    if (p.scheme != "https" || p.url.host != client.base_url.host || p.url.port != client.base_url.port ||
        p.url.path != client.base_url.path + std::string(path_part))
        return invalid("the joined address leaves the server's base path");
    return p.url.text;
}

std::string_view method_name(HttpMethod m) {
    switch (m) {
        case HttpMethod::Get: return "GET";
        case HttpMethod::Post: return "POST";
        case HttpMethod::Put: return "PUT";
        case HttpMethod::Delete: return "DELETE";
    }
    // Reached only for a value outside the four enumerators.
    return "GET";
}

}  // namespace

Result<Reply> api_send(const ApiClient& client, const ApiRequest& request) {
    PALVORIA_TRY(std::string url, join(client, request.path));
    cd::Exchange ex;
    ex.method = std::string(method_name(request.method));
    if (request.authorize) {
        // The token is checked as header text, so a token containing a line break fails here,
        // before anything is sent.
        PALVORIA_TRY(ex.authorization, cd::header_line("Authorization", "Token " + client.api_token, url));
    }
    if (request.accept_json) ex.header_lines.push_back("Accept: application/json");
    for (const auto& [name, value] : request.headers) {
        PALVORIA_TRY(std::string line, cd::header_line(name, value, url));
        ex.header_lines.push_back(std::move(line));
    }
    if (request.form) {
        ex.body = encode_form(*request.form);
        ex.content_type = "Content-Type: application/x-www-form-urlencoded";
    }
    ex.url = std::move(url);
    cd::MemorySink sink;
    // Requests made through api_send always use the Api pool, with its overall deadline, and
    // collect the whole body in memory.
    PALVORIA_TRY(cd::Outcome out, cd::perform(*client.api_http, std::move(ex), sink));
    return cd::to_reply(std::move(out), std::move(sink.body));
}

Result<void> api_check_path(const ApiClient& client, std::string_view path) {
    // Runs every check of join without sending anything.
    PALVORIA_TRY(std::string url, join(client, path));
    (void)url;
    return {};
}

Result<Reply> api_get(const ApiClient& client, std::string_view path) {
    return api_send(client, ApiRequest{HttpMethod::Get, std::string(path), std::nullopt, {}, true});
}

Result<Reply> api_post_form(const ApiClient& client, std::string_view path, const FormPairs& pairs) {
    return api_send(client, ApiRequest{HttpMethod::Post, std::string(path), pairs, {}, true});
}

Result<Reply> api_put_form(const ApiClient& client, std::string_view path, const FormPairs& pairs) {
    return api_send(client, ApiRequest{HttpMethod::Put, std::string(path), pairs, {}, true});
}

Result<Reply> api_delete(const ApiClient& client, std::string_view path) {
    return api_send(client, ApiRequest{HttpMethod::Delete, std::string(path), std::nullopt, {}, true});
}

Result<Reply> api_delete_form(const ApiClient& client, std::string_view path, const FormPairs& pairs) {
    return api_send(client, ApiRequest{HttpMethod::Delete, std::string(path), pairs, {}, true});
}

// ---------------------------------------------------------------------------
// The session's client

Result<ApiClient> client_from_state(const AppState& state) {
    if (!state.server_session) return AppError::NotConnectedToServer();
    // There are two cases of no connection: no session slot at all, or a slot that is empty.
    auto& slot = *state.server_session;
    // The lock is held while the client is copied, so a concurrent change of session cannot
    // replace it during the copy. The copy shares the session's pools, which are held by
    // shared_ptr.
    std::lock_guard lock(slot.mutex);
    if (!slot.value) return AppError::NotConnectedToServer();
    return slot.value->client;
}

}  // namespace palvoria
