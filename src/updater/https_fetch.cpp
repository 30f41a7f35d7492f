/*
 * Fetches a URL over HTTPS with libcurl, following redirects itself one hop at a time so each
 * target passes require_https before it is requested. Each hop gets a fresh easy handle set to
 * HTTPS-only protocols, peer and host verification, stall limits and an optional in-memory CA. A
 * Transfer ties that handle to the caller's hooks and the body. The header and body callbacks keep
 * only a 2xx response's body, fire on_started once and on_chunk per piece; a hook that throws
 * aborts the transfer and is reported after curl returns.
 */
#include "updater/https_fetch.h"

#include <memory>

#include <curl/curl.h>
#include <fmt/format.h>

#include "api/url.h"

namespace palvoria::updater {
namespace {

// One deleter type serves all three handle aliases; overload resolution picks the matching libcurl
// release function.
struct CurlDeleter {
    void operator()(CURL* h) const noexcept { curl_easy_cleanup(h); }
    void operator()(CURLU* u) const noexcept { curl_url_cleanup(u); }
    void operator()(char* s) const noexcept { curl_free(s); }
};
using EasyHandle = std::unique_ptr<CURL, CurlDeleter>;
using UrlHandle = std::unique_ptr<CURLU, CurlDeleter>;
using CurlString = std::unique_ptr<char, CurlDeleter>;

// Gives an empty string both when curl reports an error and when the part is absent, so callers
// treat a missing scheme or host alike; CurlString frees the buffer on every path.
std::string url_part(CURLU* u, CURLUPart part) {
    char* raw = nullptr;
    CURLUcode rc = curl_url_get(u, part, &raw, 0);
    CurlString owned(raw);
    return rc == CURLUE_OK && owned ? std::string(owned.get()) : std::string();
}

// Reached by both callbacks through the user pointer. started keeps on_started to once per hop.
// hook_failed lets get tell a throwing hook from a curl failure, since both end the transfer with
// an error.
struct Transfer {
    CURL* easy = nullptr;
    const FetchHooks* hooks = nullptr;
    std::string body;
    bool started = false;
    bool hook_failed = false;

    // Reads the code of the response being received; on a redirect hop this is the 3xx, which is
    // why the callbacks ask it before keeping anything.
    long status() const {
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }
    // Any 2xx counts; 1xx interim answers and 3xx redirects do not.
    bool final_response() const { return status() / 100 == 2; }

    void start() {
        if (started) return;
        started = true;
        // curl leaves -1 when no length was announced, which becomes nullopt; a Content-Length of
        // 1024 is passed on as 1024.
        curl_off_t length = -1;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (hooks->on_started)
            hooks->on_started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                          : std::nullopt);
    }
};

// curl callbacks: nothing may be thrown through C frames.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    try {
        // A header line of only CRLF (n == 2) or LF (n == 1) ends one response's headers; start
        // runs only if that response is 2xx, so redirects and interim answers never trigger
        // on_started.
        const bool end_of_headers = (n == 2 && data[0] == '\r' && data[1] == '\n') || (n == 1 && data[0] == '\n');
        if (end_of_headers && t->final_response()) t->start();
    } catch (...) {
        t->hook_failed = true;
        // Returning anything other than n makes curl abort the transfer.
        return 0;
    }
    return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // The bytes are still reported as consumed so curl reads the non-2xx response to its end.
    if (!t->final_response()) return n;  // redirect and error bodies are not kept
    try {
        // Covers a response whose end of headers was not seen as final; the started flag keeps
        // on_started to one call.
        t->start();
        t->body.append(data, n);
        if (t->hooks->on_chunk) t->hooks->on_chunk(n);
    } catch (...) {
        t->hook_failed = true;
        return 0;
    }
    return n;
}

}  // namespace

Result<void> require_https(std::string_view url) {
    UrlHandle u(curl_url());
    if (!u) return AppError::Other("nincs memória");
    if (curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return AppError::InvalidUrl(redact_url(url));
    if (url_part(u.get(), CURLUPART_SCHEME) != "https") return AppError::InsecureUrl(redact_url(url));
    if (url_part(u.get(), CURLUPART_HOST).empty()) return AppError::InvalidUrl(redact_url(url));
    return ok();
}

HttpsFetcher::HttpsFetcher(std::optional<std::string> trust_anchor_pem)
    : trust_anchor_pem_(std::move(trust_anchor_pem)) {}

Result<std::string> HttpsFetcher::get(std::string_view start_url, const FetchHooks& hooks) const {
    std::string url(start_url);
    // hop counts redirects already followed; with max_redirects at 10, redirects at hops 0 to 9
    // are followed and the one seen at hop 10 is refused, so at most ten are followed.
    for (int hop = 0;; ++hop) {
        PALVORIA_CHECK(require_https(url));

        EasyHandle easy(curl_easy_init());
        if (!easy) return AppError::Network("a HTTP kliens nem indult el");
        // A new handle per hop carries nothing over from the previous response; transfer must
        // outlive curl_easy_perform because both callbacks point at it.
        Transfer transfer{easy.get(), &hooks, {}, false, false};
        // Zero-filled so an empty first byte later means curl wrote no detail and
        // curl_easy_strerror is used instead.
        char error_buffer[CURL_ERROR_SIZE] = {};

        CURL* h = easy.get();
        bool options_ok = true;
        // After the first failing option options_ok stays false; all options are checked once
        // before the transfer starts.
        auto set = [&](CURLcode rc) { options_ok = options_ok && rc == CURLE_OK; };
        set(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer));
        set(curl_easy_setopt(h, CURLOPT_URL, url.c_str()));
        set(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https"));
        set(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
        // Redirects are followed here, hop by hop, so each target's scheme is
        // checked and reported by this code rather than by curl.
        set(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L));
        set(curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
        set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
        set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
        set(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
        set(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L));
        // A transfer that stalls for a minute is given up; a slow one is not.
        set(curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L));
        set(curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L));
        set(curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 64L * 1024L));
        set(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header));
        set(curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer));
        set(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body));
        set(curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer));
        if (trust_anchor_pem_) {
            // CURL_BLOB_COPY makes curl copy the PEM; clearing CAINFO and CAPATH keeps the default
            // store out, leaving the given CA as the only trust anchor.
            curl_blob blob{const_cast<char*>(trust_anchor_pem_->data()), trust_anchor_pem_->size(), CURL_BLOB_COPY};
            set(curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob));
            set(curl_easy_setopt(h, CURLOPT_CAINFO, nullptr));
            set(curl_easy_setopt(h, CURLOPT_CAPATH, nullptr));
        }
        if (!options_ok) return AppError::Network("a HTTP kliens beállítása nem sikerült");

        const CURLcode rc = curl_easy_perform(h);
        // Checked before rc because a throwing hook also makes curl fail; the hook's failure is
        // reported instead of a network message.
        if (transfer.hook_failed) return AppError::Other("a letöltés folyamatjelzése hibát dobott");
        if (rc != CURLE_OK) {
            const std::string reason = error_buffer[0] ? std::string(error_buffer) : curl_easy_strerror(rc);
            return AppError::Network(make_error_object(fmt::format("{} ({})", redact_url(url), reason)));
        }

        const long status = transfer.status();
        if (status / 100 == 2) {
            // A 2xx with an empty body never reaches on_body, so on_started is fired here.
            transfer.start();  // an empty body never reaches on_body
            return std::move(transfer.body);
        }
        // Only these five codes are followed; 304 and any other status fall through to
        // UnexpectedResponse.
        if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
            char* location = nullptr;
            // CURLINFO_REDIRECT_URL gives the resolved target even with following switched off; it
            // is null when the response had no Location.
            curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
            if (!location) return AppError::UnexpectedResponse(fmt::format("HTTP {} cél nélkül: {}", status, redact_url(url)));
            if (hop >= max_redirects) return AppError::UnexpectedResponse(fmt::format("túl sok átirányítás: {}", redact_url(start_url)));
            // The next pass runs require_https on this target first, so a redirect to http is
            // refused there.
            url = location;
            continue;
        }
        return AppError::UnexpectedResponse(fmt::format("HTTP {}: {}", status, redact_url(url)));
    }
}

}  // namespace palvoria::updater
