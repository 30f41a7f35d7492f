/*
 * Talks to a NAS web API over HTTPS: it checks the base address and request URLs, logs in, lists
 * folders, starts and polls moves, and uploads and downloads files, turning each reply into a
 * typed result or an AppError. Requests go out through send, or through cd::perform directly for
 * downloads, on one of the two HttpPool connections held in a NasSession: one for API calls and
 * one for transfers, both built by make_pool. Reply bodies are JSON envelopes that decode_envelope
 * decodes and judge turns into data or an error. Every error on a path that knows the session id
 * passes through scrub_error, which removes that id from the error text. Remote paths are checked
 * and joined under the session root before they go into a request, and the root is stripped off
 * again before they reach the UI.
 */
#include "api/nas_client.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "api/ca_bundle.h"
#include "api/client_curl.h"
#include "api/json_read.h"
#include "api/text.h"
#include "core/uuid.h"

namespace palvoria {

// When this returns a value, ca_for appends its certificates to the built-in bundle.
std::optional<std::string> e2e_extra_ca_pem();  // api/client.cpp (weak)

namespace cd = client_detail;
namespace jr = json_read;

namespace {

// Put in place of each removed session id and each cut query string, so the text shows where
// something was taken out.
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// ------------------------------------------------------------- small helpers

// Decodes one UTF-8 code point at `i` (invalid bytes count as one unit).
char32_t next_code_point(std::string_view s, std::size_t& i) {
    // The lead byte sets the length: 110xxxxx gives 2, 1110xxxx gives 3, 11110xxx gives 4, and
    // anything else (ASCII or a stray continuation byte) gives 1.
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off by the end of the text is read as its lone lead byte, so `i` never moves
    // past s.size().
    if (i + len > s.size()) len = 1;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    // Continuation bytes are not checked; their low six bits are used as they are. Example: E2 82
    // AC gives 0x2, then 0x82, then 0x20AC, and `i` moves by 3.
    for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    return c;
}

// Returns -1 for a non-hex character, so callers test `>= 0` before they use the value.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The length of the text at `at` that spells the session id, each byte
// written as itself, percent-encoded (either case) or, for a space, as "+";
// 0 when it does not. A "%" may be either kind, so every reading is followed
// (as a set of positions, so a server-chosen id cannot make it explode).
std::size_t sid_match(std::string_view text, std::size_t at, std::string_view sid) {
    if (sid.empty() || at >= text.size()) return 0;
    const char first = text[at];
    // Only a byte equal to the id's first byte, a '%', or a '+' when the id starts with a space
    // can begin a match. This check rejects the other positions before any vector is built.
    if (first != sid[0] && first != '%' && !(first == '+' && sid[0] == ' ')) return 0;
    // `here` holds every text position that can be reached after matching the id bytes seen so
    // far.
    std::vector<std::size_t> here{at}, next;
    for (char want : sid) {
        next.clear();
        for (std::size_t j : here) {
            if (j >= text.size()) continue;
            // A literal byte, or a '+' standing for a space, moves forward by one.
            if (text[j] == want || (text[j] == '+' && want == ' ')) next.push_back(j + 1);
            // A %XY whose value equals the wanted byte moves forward by three. When the wanted
            // byte is '%' itself, both branches can fire, and both readings are kept.
            if (text[j] == '%' && j + 2 < text.size() && hex_value(text[j + 1]) >= 0 && hex_value(text[j + 2]) >= 0 &&
                static_cast<char>(hex_value(text[j + 1]) * 16 + hex_value(text[j + 2])) == want)
                next.push_back(j + 3);
        }
        std::sort(next.begin(), next.end());
        // Sorting and removing duplicates keeps at most one entry per text position, so the set
        // stays no larger than the text span instead of doubling at each '%'.
        next.erase(std::unique(next.begin(), next.end()), next.end());
        // No reading survived this byte, so the text does not spell the id here.
        if (next.empty()) return 0;
        here.swap(next);
    }
    // `here` is sorted, so back() gives the longest match. Example: sid "a b" at the start of
    // "a%20bX" goes {1}, then {4}, then {5}, so the result is 5.
    return here.back() - at;
}

// True if a match starts at any byte position of the text.
bool holds_sid(std::string_view text, std::string_view sid) {
    if (sid.empty()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (sid_match(text, i, sid)) return true;
    return false;
}

// The session id removed from a text, raw or percent-encoded.
std::string scrub(std::string text, std::string_view sid) {
    // An empty id would match nothing anyway, so the text is returned unchanged.
    if (sid.empty()) return text;
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        // Each match is replaced by kEllipsis and skipped as a whole. Example: "x=a%20b" with sid
        // "a b" becomes "x=" followed by the marker.
        if (std::size_t n = sid_match(text, i, sid)) {
            out += kEllipsis;
            i += n;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// The same error with the session id removed from its detail.
AppError scrub_error(AppError e, std::string_view sid) {
    if (sid.empty()) return e;
    // Only an error whose payload is a string gets its text rewritten here.
    const auto* text = std::get_if<std::string>(&e.payload());
    if (text && holds_sid(*text, sid)) {
        std::string t = scrub(*text, sid);
        // The error is rebuilt with the same kind and the scrubbed text. A kind not in the list
        // below falls to default and is returned unchanged.
        switch (e.kind()) {
// Each use expands to one case that returns that kind's factory called with `t`.
#define PALVORIA_NAS_SCRUB(name) \
    case ErrorKind::name: return AppError::name(std::move(t));
            PALVORIA_NAS_SCRUB(UnexpectedResponse)
            PALVORIA_NAS_SCRUB(UnknownServerData)
            PALVORIA_NAS_SCRUB(NasUnreachable)
            PALVORIA_NAS_SCRUB(NasCertificateUntrusted)
            PALVORIA_NAS_SCRUB(InvalidUrl)
            PALVORIA_NAS_SCRUB(NasOperationFailed)
            PALVORIA_NAS_SCRUB(NasApiUnavailable)
            PALVORIA_NAS_SCRUB(PathNotFound)
            PALVORIA_NAS_SCRUB(NasTaskTimedOut)
            PALVORIA_NAS_SCRUB(LocalFileUnreadable)
            PALVORIA_NAS_SCRUB(LocalFileUnwritable)
#undef PALVORIA_NAS_SCRUB
            default: break;
        }
    }
    // For an error that carries an error object, the whole chain text is searched. Only a Network
    // error is rebuilt, as a Network error whose text has URL queries cut and the id removed.
    if (auto* obj = std::get_if<ErrorObjectPtr>(&e.payload()); obj && *obj) {
        std::string chain = error_chain_text(**obj);
        if (holds_sid(chain, sid) && e.kind() == ErrorKind::Network)
            return AppError::Network(scrub(redact_urls(chain), sid));
    }
    // No id found, or a kind that is not rebuilt: the error is returned as it came.
    return e;
}

// A transport failure of a NAS request: untrusted certificate or unreachable,
// with the redacted chain text.
AppError transport_error(const AppError& e, CURLcode code, std::string_view sid) {
    // The chain text comes from the error's source object when it has one, and from its message
    // otherwise.
    std::string chain;
    if (auto src = error_source(e)) chain = error_chain_text(*src);
    else chain = error_message(e);
    // Query strings are cut before the id is scrubbed, so an id in a URL is hidden by both steps.
    std::string detail = scrub(redact_urls(chain), sid);
    // A failed peer verification or a pin mismatch becomes NasCertificateUntrusted. nas_login
    // reacts to that kind by probing the server's key.
    if (code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_PINNEDPUBKEYNOTMATCH)
        return AppError::NasCertificateUntrusted(std::move(detail));
    // The request could not be formed: nothing is wrong with the NAS.
    if (code == CURLE_URL_MALFORMAT || code == CURLE_BAD_FUNCTION_ARGUMENT ||
        chain.find("failed to configure the HTTP request") != std::string::npos)
        return AppError::InvalidRequestData(cut_for_message(detail));
    // Any other transport failure is reported as the NAS being unreachable.
    return AppError::NasUnreachable(std::move(detail));
}

// options.ca_pem replaces the built-in bundle completely. Otherwise the extra certificates, if
// any, are joined to the bundle with a newline so two PEM blocks do not run together.
std::string ca_for(const NasClientOptions& options) {
    if (options.ca_pem) return *options.ca_pem;
    std::string ca(builtin_ca_bundle());
    if (auto extra = e2e_extra_ca_pem()) ca += "\n" + *extra;
    return ca;
}

// Both the API pool and the transfer pool are built here with the same CA, timeout and key pin.
// Redirects are not followed, so a request goes only to the URL it was given, and requests are not
// logged.
Result<std::shared_ptr<HttpPool>> make_pool(cd::PoolKind kind, const NasClientOptions& options) {
    cd::PoolSettings s;
    s.ca_pem = ca_for(options);
    s.api_timeout = options.call_timeout;
    s.pinned_public_key = options.pinned_public_key;
    s.follow_redirects = false;
    s.log_requests = false;
    return HttpPool::make(kind, std::move(s));
}

// Keeps a reply body in memory up to the cap; a longer body ends the transfer.
class CappedSink : public cd::MemorySink {
public:
    bool write(const char* data, std::size_t size) override {
        // The chunk that would pass the cap is not stored. Returning false stops the transfer, and
        // `overflow` tells send why it stopped.
        if (body.size() + size > kMaxNasReplyBytes) {
            overflow = true;
            return false;
        }
        return MemorySink::write(data, size);
    }
    bool overflow = false;
};

AppError reply_too_large() {
    return AppError::UnknownServerData(fmt::format("a reply longer than {} bytes", kMaxNasReplyBytes));
}

// Sends one exchange; transport failures (before or after the headers) are
// mapped, the body is kept in memory.
Result<Reply> send(HttpPool& pool, cd::Exchange ex, std::string_view sid) {
    // cd::perform fills `code` through failure_code, and transport_error uses that code to
    // classify the failure.
    CURLcode code = CURLE_OK;
    ex.failure_code = &code;
    CappedSink sink;
    auto out = cd::perform(pool, std::move(ex), sink);
    // Overflow is checked before out.ok(), so a transfer stopped by the cap is reported as too
    // large and not as a transport failure.
    if (sink.overflow) return reply_too_large();
    if (!out.ok()) return transport_error(out.error(), code, sid);
    // The headers arrived. A failure after them comes back as the reply's body_error and is mapped
    // in the same way as an earlier failure.
    Reply r = cd::to_reply(std::move(out).value(), std::move(sink.body));
    if (r.body_error) r.body_error = transport_error(*r.body_error, code, sid);
    return r;
}

// Tests ASCII letters and digits only, whatever the C locale is, unlike std::isalnum.
bool is_ascii_alnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// ------------------------------------------------------------------ envelope

template <class T>
struct Envelope {
    // A missing "success" field reads as false.
    bool success = false;
    std::optional<T> data;
    // Set only when the envelope has a non-null "error" object.
    std::optional<std::uint32_t> code;
};

// The envelope's data type is whatever read_data returns for a JSON value.
template <class F>
auto decode_envelope(std::string_view body, F read_data)
    -> Result<Envelope<std::decay_t<decltype(read_data(std::declval<const jr::Value&>()))>>> {
    using T = std::decay_t<decltype(read_data(std::declval<const jr::Value&>()))>;
    // A body that looks like HTML is reported as ResponseNotJson instead of as a parse failure.
    if (jr::looks_like_html(body)) return AppError::ResponseNotJson();
    auto decoded = jr::decode_text(body, [&](const jr::Value& v) {
        auto rec = v.record("struct Envelope");
        Envelope<T> e;
        e.success = rec.value_or<bool>("success", false);
        auto data = rec.get("data");
        // A null "data" is left empty, so judge treats it the same as a missing one.
        if (data && !data->is_null()) e.data = read_data(*data);
        auto error = rec.get("error");
        if (error && !error->is_null()) {
            auto er = error->record("struct ApiErrorBody");
            // An error object must carry a code; if it does not, decoding fails.
            e.code = er.required<std::uint32_t>("code");
        }
        return e;
    });
    // A decoding failure becomes an error through or_unexpected_response.
    return std::move(decoded).or_unexpected_response();
}

// The success data, or the envelope's error.
// The excerpt is taken after the session id is gone, so a cut cannot leave
// a piece of it behind.
template <class T>
Result<std::optional<T>> judge(Envelope<T> e, std::string_view body, bool need_data, std::string_view sid) {
    if (e.success) {
        // A success without data is an error only when the caller needs data. The excerpt comes
        // from the scrubbed body.
        if (need_data && !e.data) return AppError::UnknownServerData(body_excerpt(scrub(std::string(body), sid)));
        return std::move(e.data);
    }
    // A failure with a code goes through the shared code table. Login codes are handled separately
    // in read_nas_login_body.
    if (e.code) return map_filestation_code(*e.code);
    // A failure with no code leaves nothing to map, so an excerpt of the scrubbed body is
    // returned.
    return AppError::UnknownServerData(body_excerpt(scrub(std::string(body), sid)));
}

// A reply body judged with a data reader.
template <class F>
auto read_body(std::string_view text, std::string_view sid, bool need_data, F read_data)
    -> Result<std::optional<std::decay_t<decltype(read_data(std::declval<const jr::Value&>()))>>> {
    using T = std::decay_t<decltype(read_data(std::declval<const jr::Value&>()))>;
    auto env = decode_envelope(text, read_data);
    // Decoding errors and judged errors are both scrubbed, because either one may quote the body.
    if (!env.ok()) return scrub_error(std::move(env).error(), sid);
    auto judged = judge<T>(std::move(env).value(), text, need_data, sid);
    if (!judged.ok()) return scrub_error(std::move(judged).error(), sid);
    return judged;
}

// A reply read and judged with a data reader.
template <class F>
auto read_reply(const Reply& reply, std::string_view sid, bool need_data, F read_data)
    -> Result<std::optional<std::decay_t<decltype(read_data(std::declval<const jr::Value&>()))>>> {
    // A failure to read the body is scrubbed like any other error before the body is judged.
    auto text = reply.read_text();
    if (!text.ok()) return scrub_error(std::move(text).error(), sid);
    return read_body(text.value(), sid, need_data, read_data);
}

// Keeps the data as raw JSON. Used where only success matters, or where the caller reads the data
// itself.
Json any_json(const jr::Value& v) { return v.json(); }

}  // namespace

// ---------------------------------------------------------------------------
// Address rules

Result<HttpUrl> nas_base_url(std::string_view host_in, std::uint16_t port) {
    // The user gives a bare host: a scheme or an '@' (credentials) is refused before anything is
    // parsed.
    std::string host(trim_unicode(host_in));
    if (host.empty()) return AppError::EmptyAddress();
    if (host.find("://") != std::string::npos) return AppError::InvalidUrl(cut_for_message(host));
    if (host.find('@') != std::string::npos) return AppError::AddressContainsCredentials();
    // The host is placed into a fixed URL and parsed. Anything extra in the host text shows up in
    // the parsed parts and is refused below. Example: "nas.local/x" gives the path
    // "/x:<port>/webapi/", which is not "/webapi/".
    auto parsed = cd::parse_url(fmt::format("https://{}:{}/webapi/", host, port));
    if (auto* msg = std::get_if<std::string>(&parsed))
        return AppError::InvalidUrl(fmt::format("{} ({})", cut_for_message(host), cut_for_message(*msg)));
    auto& p = std::get<cd::ParsedUrl>(parsed);
    // "[]" is an empty IPv6 literal, so it is treated like an empty host.
    if (p.url.host.empty() || p.url.host == "[]") return AppError::InvalidUrl(cut_for_message(host));
    if (p.has_user_info || p.has_query || p.has_fragment || p.url.path != "/webapi/")
        return AppError::InvalidUrl(cut_for_message(host));
    return std::move(p.url);
}

std::string redact_urls(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        // "http" is found anywhere, including inside words. Such a token without a '?' is copied
        // unchanged.
        std::size_t at = text.find("http", i);
        if (at == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, at - i));
        std::size_t end = at;
        while (end < text.size()) {
            std::size_t next = end;
            // The scan steps by code point, so multi-byte white space also ends a token and the
            // cut never splits a UTF-8 sequence.
            char32_t c = next_code_point(text, next);
            if (c == '"' || c == '\'' || c == ')' || is_unicode_white_space(c)) break;
            end = next;
        }
        std::string_view token = text.substr(at, end - at);
        std::size_t q = token.find('?');
        if (q == std::string_view::npos) {
            out.append(token);
        } else {
            out.append(token.substr(0, q));
            out.append("?");
            out.append(kEllipsis);
        }
        i = end;
    }
    return out;
}

bool is_valid_public_key_pin(std::string_view pin) {
    constexpr std::string_view prefix = "sha256//";
    // A pin is "sha256//" followed by the base64 of a 32-byte digest. That digest always encodes
    // to 44 characters ending in exactly one '='.
    if (pin.substr(0, prefix.size()) != prefix) return false;
    std::string_view b64 = pin.substr(prefix.size());
    if (b64.size() != 44 || b64.back() != '=') return false;
    // The first 43 characters must come from the base64 alphabet; the last one was already checked
    // to be '='.
    return std::all_of(b64.begin(), b64.end() - 1, [](char c) { return is_ascii_alnum(c) || c == '+' || c == '/'; });
}

// Returns `p` only when every '/'-separated segment is non-empty, is not "." or "..", and uses
// only [A-Za-z0-9._-]. Otherwise it returns "entry.cgi". Examples: "/entry.cgi" and "a//b" have an
// empty segment, and "../x" has "..", so all three fall back.
std::string safe_cgi_path(std::string_view p) {
    const std::string fallback = "entry.cgi";
    if (p.empty()) return fallback;
    std::size_t pos = 0;
    while (true) {
        std::size_t end = p.find('/', pos);
        std::string_view seg = p.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        if (seg.empty() || seg == "." || seg == "..") return fallback;
        for (char c : seg)
            if (!(is_ascii_alnum(c) || c == '.' || c == '_' || c == '-')) return fallback;
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    return std::string(p);
}

// ---------------------------------------------------------------------------
// Sessions

Result<std::shared_ptr<HttpPool>> build_nas_http_client(const NasClientOptions& options) {
    return make_pool(cd::PoolKind::Api, options);
}

// If either pool fails to build, the error is returned and no session is made.
Result<NasSession> build_nas_client(HttpUrl base, std::string sid, std::string cgi_path, std::string root,
                                    const NasClientOptions& options) {
    PALVORIA_TRY(auto call, build_nas_http_client(options));
    PALVORIA_TRY(auto transfer, make_pool(cd::PoolKind::Transfer, options));
    NasSession s;
    s.base = std::move(base);
    s.sid = std::move(sid);
    s.cgi_path = std::move(cgi_path);
    s.root = std::move(root);
    s.call_http = std::move(call);
    s.transfer_http = std::move(transfer);
    return s;
}

Result<NasLoginOutcome> nas_login(const HttpUrl& base, std::string_view account, std::string_view password,
                                  std::optional<std::string_view> otp, const NasClientOptions& options) {
    PALVORIA_TRY(auto pool, build_nas_http_client(options));
    // "format" set to "sid" asks for the session id in the reply data, which read_nas_login_body
    // requires.
    FormPairs form = {{"api", "SYNO.API.Auth"},   {"version", "3"},
                      {"method", "login"},        {"account", std::string(account)},
                      {"passwd", std::string(password)}, {"session", "FileStation"},
                      {"format", "sid"}};
    // A one-time code that is blank after trimming is not sent at all.
    if (otp) {
        std::string code(trim_unicode(*otp));
        if (!code.empty()) form.emplace_back("otp_code", std::move(code));
    }
    cd::Exchange ex;
    ex.method = "POST";
    ex.url = base.text + "auth.cgi";
    ex.body = encode_form(form);
    ex.content_type = "Content-Type: application/x-www-form-urlencoded";
    // There is no session id yet, so nothing is scrubbed.
    auto reply = send(*pool, std::move(ex), {});
    if (!reply.ok()) {
        AppError e = std::move(reply).error();
        // For an untrusted certificate, the server's public key pin is added to the message when
        // the probe can get one. The pin uses the same format is_valid_public_key_pin accepts.
        if (e.kind() == ErrorKind::NasCertificateUntrusted) {
            if (auto pin = nas_probe_public_key(base, options))
                return AppError::NasCertificateUntrusted(fmt::format("{} (public key {})", e.text(), *pin));
        }
        return e;
    }
    PALVORIA_TRY(std::string body, reply.value().read_text());
    return read_nas_login_body(body);
}

Result<NasLoginOutcome> read_nas_login_body(std::string_view body) {
    PALVORIA_TRY(auto env, decode_envelope(body, [](const jr::Value& v) {
                     return v.record("struct SidWire").required<std::string>("sid");
                 }));
    // A success must carry a sid; a success without one is unknown server data.
    if (env.success) {
        if (!env.data) return AppError::UnknownServerData(body_excerpt(body));
        return NasLoginOutcome{std::move(env.data)};
    }
    if (!env.code) return AppError::UnknownServerData(body_excerpt(body));
    // Login codes 400 to 404 are read here before the shared table, where 403 and 404 would mean
    // permission denied. 403 is not an error: it gives an outcome with no sid.
    switch (*env.code) {
        case 400: return AppError::InvalidCredentials();
        case 401: return AppError::NasAccountDisabled();
        case 402: return AppError::NasPermissionDenied();
        case 403: return NasLoginOutcome{std::nullopt};
        case 404: return AppError::InvalidOtp();
        default: return map_filestation_code(*env.code);
    }
}

// This always returns a path: any failure to build a pool, send, or read falls back to
// "entry.cgi".
std::string nas_api_info(const HttpUrl& base, const NasClientOptions& options) {
    const std::string fallback = "entry.cgi";
    auto pool = build_nas_http_client(options);
    if (!pool.ok()) return fallback;
    cd::Exchange ex;
    ex.method = "GET";
    // The query value is percent-encoded, and no session id is attached.
    ex.url = base.text + "query.cgi?" +
             filestation_query("SYNO.API.Info", 1, "query", {{"query", encode_path_segment("SYNO.FileStation.List")}});
    auto reply = send(*pool.value(), std::move(ex), {});
    if (!reply.ok()) return fallback;
    auto text = reply.value().read_text();
    if (!text.ok()) return fallback;
    return read_nas_api_info_body(text.value());
}

std::string read_nas_api_info_body(std::string_view body) {
    // The data is a map from API name to entry. A missing list entry gives an empty optional
    // instead of an error.
    auto data = read_body(body, {}, true, [](const jr::Value& v) {
        auto rec = v.record("map");
        auto entry = rec.get("SYNO.FileStation.List");
        if (!entry) return std::optional<std::string>();
        return std::optional<std::string>(entry->record("struct ApiInfoEntry").required<std::string>("path"));
    });
    // Three cases fall back: an error, no data, or no list entry.
    if (!data.ok() || !data.value() || !*data.value()) return "entry.cgi";
    // The server's path goes through safe_cgi_path before with_sid puts it into request URLs.
    return safe_cgi_path(**data.value());
}

namespace {

// One DER element: its tag, where its content starts and ends.
struct Der {
    // Only single-byte tags are read; the first byte is taken as the whole tag.
    unsigned char tag = 0;
    std::size_t start = 0;    // of the element
    std::size_t content = 0;  // of its content
    std::size_t end = 0;      // one past its content
};

// In short form the second byte is the length. In long form 0x80|n is followed by n big-endian
// length bytes, with n from 1 to 4. Example: 30 82 01 0A gives a length of 266, with content 4
// bytes after `at`. Every bound is checked against `limit`, so a nested element never runs past
// its parent.
std::optional<Der> read_der(const std::vector<unsigned char>& b, std::size_t at, std::size_t limit) {
    if (at + 2 > limit) return std::nullopt;
    Der d;
    d.start = at;
    d.tag = b[at];
    std::size_t len = b[at + 1];
    std::size_t p = at + 2;
    if (len & 0x80) {
        std::size_t n = len & 0x7F;
        // n equal to 0 (indefinite length) and n above 4 are both refused.
        if (n == 0 || n > 4 || p + n > limit) return std::nullopt;
        len = 0;
        for (std::size_t k = 0; k < n; ++k) len = (len << 8) | b[p + k];
        p += n;
    }
    if (p + len > limit) return std::nullopt;
    d.content = p;
    d.end = p + len;
    return d;
}

// The DER SubjectPublicKeyInfo of a DER certificate.
std::optional<std::vector<unsigned char>> spki_of(const std::vector<unsigned char>& der) {
    auto cert = read_der(der, 0, der.size());
    if (!cert || cert->tag != 0x30) return std::nullopt;
    auto tbs = read_der(der, cert->content, cert->end);
    if (!tbs || tbs->tag != 0x30) return std::nullopt;
    std::size_t at = tbs->content;
    auto first = read_der(der, at, tbs->end);
    if (!first) return std::nullopt;
    // When there is no [0] version, the first element is the serial and is counted among the five
    // skipped below.
    if (first->tag == 0xA0) at = first->end;  // version
    for (int skip = 0; skip < 5; ++skip) {    // serial, signature, issuer, validity, subject
        auto e = read_der(der, at, tbs->end);
        if (!e) return std::nullopt;
        at = e->end;
    }
    auto spki = read_der(der, at, tbs->end);
    if (!spki || spki->tag != 0x30) return std::nullopt;
    // The whole element is returned, tag and length bytes included, because that is what the pin
    // hashes.
    return std::vector<unsigned char>(der.begin() + static_cast<std::ptrdiff_t>(spki->start),
                                      der.begin() + static_cast<std::ptrdiff_t>(spki->end));
}

// Only the first certificate block is read. Its base64 text is decoded with spaces, CR, LF and tab
// ignored, its SubjectPublicKeyInfo is hashed with SHA-256, and the digest is returned as
// "sha256//" plus padded base64.
std::optional<std::string> pin_of_pem(std::string_view pem) {
    constexpr std::string_view begin = "-----BEGIN CERTIFICATE-----";
    constexpr std::string_view end = "-----END CERTIFICATE-----";
    auto b = pem.find(begin);
    auto e = pem.find(end);
    if (b == std::string_view::npos || e == std::string_view::npos || e < b) return std::nullopt;
    std::string b64(pem.substr(b + begin.size(), e - b - begin.size()));
    // Decoded bytes are always fewer than base64 characters, so this buffer is large enough; it is
    // then cut to the decoded length.
    std::vector<unsigned char> der(b64.size());
    std::size_t len = 0;
    if (sodium_base642bin(der.data(), der.size(), b64.c_str(), b64.size(), " \r\n\t", &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    der.resize(len);
    auto spki = spki_of(der);
    if (!spki) return std::nullopt;
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, spki->data(), spki->size());
    // The size from sodium_base64_ENCODED_LEN includes the terminating NUL, so `out` converts
    // straight to a string.
    char out[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(out, sizeof out, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "sha256//" + std::string(out);
}

}  // namespace

std::optional<std::string> nas_probe_public_key(const HttpUrl& base, const NasClientOptions& options) {
    // libsodium must be initialised before pin_of_pem hashes or decodes anything. sodium_init
    // returns a negative value only on failure.
    if (sodium_init() < 0) return std::nullopt;
    cd::EasyPtr h(curl_easy_init());
    if (!h) return std::nullopt;
    char errbuf[CURL_ERROR_SIZE];
    errbuf[0] = '\0';
    // Nothing is sent on this connection: it ends after the handshake.
    curl_easy_setopt(h.get(), CURLOPT_URL, base.text.c_str());
    curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h.get(), CURLOPT_ERRORBUFFER, errbuf);
    // Only https is allowed on this connection.
    curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h.get(), CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(h.get(), CURLOPT_CERTINFO, 1L);
    // The certificate is not verified here: the probe only reads it to report its key pin, and no
    // request is sent.
    curl_easy_setopt(h.get(), CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(h.get(), CURLOPT_SSL_VERIFYHOST, 0L);
    // The probe uses the same time limit as an API call.
    curl_easy_setopt(h.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(options.call_timeout.count()));
    if (curl_easy_perform(h.get()) != CURLE_OK) return std::nullopt;
    curl_certinfo* info = nullptr;
    if (curl_easy_getinfo(h.get(), CURLINFO_CERTINFO, &info) != CURLE_OK || !info || info->num_of_certs < 1)
        return std::nullopt;
    // certinfo[0] is the server's own certificate. curl lists it as "Name:value" lines, and the
    // "Cert:" line holds the PEM text.
    for (curl_slist* item = info->certinfo[0]; item; item = item->next) {
        std::string_view line(item->data);
        if (line.substr(0, 5) == "Cert:") return pin_of_pem(line.substr(5));
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Requests and replies

std::string filestation_query(std::string_view api, int version, std::string_view method, const NasParams& params) {
    // Values go in exactly as given. Callers encode them first with json_string_param,
    // json_array_param or encode_path_segment.
    std::string q = fmt::format("api={}&version={}&method={}", api, version, method);
    for (const auto& [k, v] : params) q += fmt::format("&{}={}", k, v);
    return q;
}

namespace {
std::string json_literal(std::string_view text) {
    // Produces a quoted JSON string on one line with non-ASCII kept as UTF-8; invalid UTF-8 is
    // replaced instead of throwing. Example: a"b becomes "a\"b".
    return Json(std::string(text)).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
}  // namespace

// The JSON string is percent-encoded as one segment, so it can be used as a query value.
std::string json_string_param(std::string_view text) { return encode_path_segment(json_literal(text)); }

// Builds ["a","b"] and then encodes it as a whole. An empty vector gives an encoded "[]".
std::string json_array_param(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i) out += ",";
        out += json_literal(texts[i]);
    }
    out += "]";
    return encode_path_segment(out);
}

Result<std::string> with_sid(const NasSession& session, std::string_view query) {
    // Far beyond any request line a NAS web server accepts; refused here
    // rather than failing somewhere inside the transfer.
    if (query.size() > kMaxNasQueryBytes)
        return AppError::InvalidRequestData(fmt::format("a request of {} bytes", query.size()));
    // The encoded session id always comes last, and an empty query adds no extra '&'. Example:
    // base text, then "entry.cgi?api=...&_sid=...".
    std::string url = session.base.text + session.cgi_path + "?" + std::string(query) +
                      (query.empty() ? "" : "&") + "_sid=" + encode_path_segment(session.sid);
    auto parsed = cd::parse_url(url);
    if (auto* msg = std::get_if<std::string>(&parsed))
        return AppError::InvalidUrl(fmt::format("{} ({})", session.cgi_path, *msg));
    const auto& p = std::get<cd::ParsedUrl>(parsed);
    // The finished URL is parsed again. It must keep the base's scheme, host and port, and its
    // path must start with the base path, whatever cgi_path or the query put in.
    if (p.scheme != "https" || p.url.host != session.base.host || p.url.port != session.base.port ||
        p.url.path.rfind(session.base.path, 0) != 0)
        return AppError::InvalidUrl(fmt::format("{} (the address leaves the NAS)", session.cgi_path));
    return url;
}

AppError map_filestation_code(std::uint32_t code) {
    // Codes shared by several calls. Any code not listed becomes NasOperationFailed carrying the
    // number as text.
    switch (code) {
        case 102: case 103: case 104: return AppError::NasApiUnavailable(std::to_string(code));
        case 105: case 403: case 404: case 405: case 407: return AppError::NasPermissionDenied();
        case 106: case 107: case 119: return AppError::NasSessionExpired();
        case 408: return AppError::PathNotFound("408");
        case 411: return AppError::NasReadOnly();
        case 414: return AppError::NasTargetExists();
        case 415: case 416: return AppError::NasNoSpace();
        default: return AppError::NasOperationFailed(std::to_string(code));
    }
}

// Works like read_body with raw JSON data. When data is absent and not needed, it returns a JSON
// null.
Result<Json> parse_envelope(std::string_view body, bool need_data, std::string_view sid) {
    auto env = decode_envelope(body, any_json);
    if (!env.ok()) return scrub_error(std::move(env).error(), sid);
    auto judged = judge<Json>(std::move(env).value(), body, need_data, sid);
    if (!judged.ok()) return scrub_error(std::move(judged).error(), sid);
    return judged.value() ? std::move(*judged.value()) : Json(nullptr);
}

// Sent on the API pool, with the session id scrubbed from every error.
Result<Reply> nas_get(const NasSession& session, std::string_view api, int version, std::string_view method,
                      const NasParams& params) {
    PALVORIA_TRY(std::string url, with_sid(session, filestation_query(api, version, method, params)));
    cd::Exchange ex;
    ex.method = "GET";
    ex.url = std::move(url);
    return send(*session.call_http, std::move(ex), session.sid);
}

// Only success is checked, and the reply data is dropped.
Result<void> nas_call(const NasSession& session, std::string_view api, int version, std::string_view method,
                      const NasParams& params) {
    PALVORIA_TRY(Reply reply, nas_get(session, api, version, method, params));
    PALVORIA_TRY(auto ignored, read_reply(reply, session.sid, false, any_json));
    (void)ignored;
    return {};
}

// ---------------------------------------------------------------------------
// Remote paths

bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // C0 controls and DEL. Other bytes are not decoded except to find C1 controls in their
        // two-byte UTF-8 form.
        if (c < 0x20 || c == 0x7F) return true;
        // U+0080–U+009F are C2 80 … C2 9F in UTF-8.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
            static_cast<unsigned char>(text[i + 1]) >= 0x80)
            return true;
    }
    return false;
}

namespace {

// Only a segment that is exactly ".." counts. Example: "/a/../b" is true, while "/a/..b" and
// "/a/.../b" are false.
bool has_dot_dot_piece(std::string_view t) {
    for (std::size_t pos = 0;;) {
        std::size_t end = t.find('/', pos);
        if (t.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos) == "..") return true;
        if (end == std::string_view::npos) return false;
        pos = end + 1;
    }
}

Result<void> check_path_text(std::string_view p) {
    // The length limit counts bytes, not characters.
    if (p.size() > kMaxNasPathBytes || has_control_character(p)) return AppError::NasInvalidPath(cut_for_message(p));
    return {};
}

}  // namespace

Result<std::string> validate_remote_path(std::string_view path) {
    // Checks, in order: after trimming the path is non-empty, passes the text checks, starts with
    // '/', has no ".." segment, and does not name a volume in its first segment.
    std::string_view t = trim_unicode(path);
    if (t.empty()) return AppError::NasInvalidPath("");
    PALVORIA_CHECK(check_path_text(t));
    if (t.front() != '/') return AppError::NasInvalidPath(cut_for_message(t));
    if (has_dot_dot_piece(t)) return AppError::NasInvalidPath(cut_for_message(t));
    // `first` is the first segment after any leading slashes.
    std::string_view first = t.substr(t.find_first_not_of('/') == std::string_view::npos ? t.size()
                                                                                          : t.find_first_not_of('/'));
    first = first.substr(0, first.find('/'));
    if (first.substr(0, 6) == "volume") {
        while (first.substr(0, 6) == "volume") first.remove_prefix(6);
        std::string_view digits = first;
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        bool all_digits = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
            return c >= '0' && c <= '9';
        });
        if (all_digits) {
            std::uint64_t v = 0;
            bool fits = true;
            for (char c : digits) {
                v = v * 10 + static_cast<std::uint64_t>(c - '0');
                // The loop stops as soon as the value passes the 32-bit maximum, so `v * 10 + 9`
                // never overflows 64 bits.
                if (v > std::numeric_limits<std::uint32_t>::max()) {
                    fits = false;
                    break;
                }
            }
            if (fits) return AppError::NasVolumePathUsed(cut_for_message(t));
        }
    }
    std::string_view out = t;
    while (!out.empty() && out.back() == '/') out.remove_suffix(1);
    // Trailing slashes are dropped. A path made only of slashes, such as "///", becomes "/".
    return out.empty() ? std::string("/") : std::string(out);
}

// Empty and "." segments are dropped, and so are leading and trailing slashes. A ".." is refused
// instead of resolved. Example: "/a//./b/" becomes "a/b", and "" stays "".
Result<std::string> normalize_subpath(std::string_view p) {
    PALVORIA_CHECK(check_path_text(p));
    if (has_dot_dot_piece(p)) return AppError::NasPathOutsideRoot(cut_for_message(p));
    std::string out;
    // `pos <= p.size()` lets the last piece after the final slash be read. The loop ends when pos
    // reaches size + 1.
    for (std::size_t pos = 0; pos <= p.size();) {
        std::size_t end = p.find('/', pos);
        if (end == std::string_view::npos) end = p.size();
        std::string_view piece = p.substr(pos, end - pos);
        if (!piece.empty() && piece != ".") {
            if (!out.empty()) out += '/';
            out.append(piece);
        }
        pos = end + 1;
    }
    return out;
}

Result<std::string> join_remote_path(std::string_view root, std::string_view p) {
    PALVORIA_TRY(std::string sub, normalize_subpath(p));
    while (!root.empty() && root.back() == '/') root.remove_suffix(1);
    if (!sub.empty()) return std::string(root) + "/" + sub;
    return root.empty() ? std::string("/") : std::string(root);
}

Result<std::string> join_entry_path(std::string_view root, std::string_view p) {
    PALVORIA_TRY(std::string sub, normalize_subpath(p));
    // An empty subpath is refused, so the result always names an entry below the root and never
    // the root itself.
    if (sub.empty()) return AppError::NasInvalidPath(cut_for_message(p));
    return join_remote_path(root, sub);
}

std::string strip_root_prefix(std::string_view root, std::string_view q) {
    while (!root.empty() && root.back() == '/') root.remove_suffix(1);
    // The root is removed only whole or at a '/' boundary. Example: root "/share" turns "/share/a"
    // into "a" and "/share" into "". The path "/shared/x" keeps its text and only loses its
    // leading slash, giving "shared/x".
    if (q == root) {
        q = {};
    } else if (q.size() > root.size() && q.substr(0, root.size()) == root && q[root.size()] == '/') {
        q.remove_prefix(root.size());
    }
    while (!q.empty() && q.front() == '/') q.remove_prefix(1);
    return std::string(q);
}

Result<void> validate_entry_name(std::string_view name) {
    // A single name must not be "." or "..", must not contain '/' or control characters, and must
    // be within the path byte limit.
    bool bad = name == "." || name == ".." || name.find('/') != std::string_view::npos ||
               has_control_character(name) || name.size() > kMaxNasPathBytes;
    if (bad) return AppError::NasInvalidPath(cut_for_message(name));
    return {};
}

// ---------------------------------------------------------------------------
// Listing

Result<NasSort> parse_nas_sort(const NasListQuery& q) {
    NasSort s;
    // Only these exact lowercase words are accepted, for both the key and the direction.
    if (q.sort_by == "name") s.key = NasSortKey::Name;
    else if (q.sort_by == "size") s.key = NasSortKey::Size;
    else if (q.sort_by == "modified") s.key = NasSortKey::Modified;
    else return AppError::InvalidRequestData(cut_for_message(q.sort_by));
    if (q.sort_direction == "asc") s.direction = NasSortDirection::Asc;
    else if (q.sort_direction == "desc") s.direction = NasSortDirection::Desc;
    else return AppError::InvalidRequestData(cut_for_message(q.sort_direction));
    return s;
}

std::optional<std::string> unix_to_rfc3339_secs(std::int64_t seconds) {
    // Days from 1970-01-01 to a civil date and back (Howard Hinnant's algorithm).
    std::int64_t days = seconds / 86400;
    // Floor division: a negative time borrows a day. Example: -1 becomes day -1 with rem 86399,
    // which gives 1969-12-31T23:59:59.
    std::int64_t rem = seconds % 86400;
    if (rem < 0) {
        rem += 86400;
        days -= 1;
    }
    // Example: 86400 gives days 1, which works out to y 1969, m 1 and d 2, and then y becomes 1970
    // because m <= 2, giving 1970-01-02T00:00:00+00:00.
    std::int64_t z = days + 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) y += 1;
    // Years outside 0 to 9999 would not fit the four-digit field, so they give no text.
    if (y < 0 || y > 9999) return std::nullopt;
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}+00:00", y, m, d, rem / 3600, (rem / 60) % 60, rem % 60);
}

namespace {

struct Additional {
    std::optional<std::uint64_t> size;
    std::optional<std::int64_t> mtime;
};

// A missing or null "additional" gives nothing. Inside it, size and mtime may each be null.
std::optional<Additional> read_additional(jr::Record& rec) {
    auto v = rec.get("additional");
    if (!v || v->is_null()) return std::nullopt;
    auto a = v->record("struct FileAdditionalWire");
    Additional out;
    out.size = a.nullable<std::uint64_t>("size");
    auto t = a.get("time");
    if (t && !t->is_null()) {
        auto tr = t->record("struct TimeWire");
        out.mtime = tr.nullable<std::int64_t>("mtime");
    }
    return out;
}

std::optional<std::string> modified_of(const std::optional<Additional>& a) {
    // A missing, zero or negative mtime is treated as unknown.
    if (!a || !a->mtime || *a->mtime <= 0) return std::nullopt;
    return unix_to_rfc3339_secs(*a->mtime);
}

NasEntry read_file_entry(const jr::Value& v) {
    auto rec = v.record("struct FileWire");
    NasEntry e;
    e.is_dir = rec.required<bool>("isdir");
    e.name = rec.required<std::string>("name");
    e.path = rec.required<std::string>("path");
    auto a = read_additional(rec);
    // The size is kept only for files; a directory's size is dropped.
    if (a && !e.is_dir) e.size = a->size;
    e.modified = modified_of(a);
    return e;
}

NasEntry read_share_entry(const jr::Value& v) {
    auto rec = v.record("struct ShareWire");
    NasEntry e;
    e.name = rec.required<std::string>("name");
    e.path = rec.required<std::string>("path");
    // Shares are always directories and never carry a size.
    e.is_dir = true;
    e.modified = modified_of(read_additional(rec));
    return e;
}

template <class F>
auto list_reader(std::string_view name, std::string_view items, F read_item) {
    // The names and the reader are captured by value, because the returned lambda is called after
    // this function has returned.
    return [name, items, read_item](const jr::Value& v) {
        auto rec = v.record(name);
        NasListing l;
        // The item array, "total" and "offset" are all required; a missing one fails decoding.
        l.entries = rec.required_with(items, jr::array_of(read_item));
        l.total = rec.required<std::uint64_t>("total");
        l.offset = rec.required<std::uint64_t>("offset");
        return l;
    };
}

}  // namespace

Result<NasListing> nas_list(const NasSession& session, std::string_view p, std::uint64_t offset,
                            std::uint64_t limit, NasSort sort) {
    PALVORIA_TRY(std::string nas_path, join_remote_path(session.root, p));
    // The root "/" lists shares with list_share, which takes no folder_path.
    const bool shares = nas_path == "/";
    std::string direction = sort.direction == NasSortDirection::Asc ? "asc" : "desc";
    // Shares are not sorted by size, so a size sort on them falls back to "name".
    std::string key = sort.key == NasSortKey::Name       ? "name"
                      : sort.key == NasSortKey::Modified ? "mtime"
                      : shares                           ? "name"
                                                         : "size";
    NasParams params;
    if (!shares) params.emplace_back("folder_path", json_string_param(nas_path));
    params.emplace_back("offset", std::to_string(offset));
    params.emplace_back("limit", std::to_string(limit));
    params.emplace_back("sort_by", json_string_param(key));
    params.emplace_back("sort_direction", json_string_param(direction));
    params.emplace_back("additional", json_array_param(shares ? std::vector<std::string>{"time"}
                                                              : std::vector<std::string>{"size", "time"}));
    PALVORIA_TRY(Reply reply, nas_get(session, "SYNO.FileStation.List", 2, shares ? "list_share" : "list", params));
    auto text = reply.read_text();
    if (!text.ok()) return scrub_error(std::move(text).error(), session.sid);
    PALVORIA_TRY(NasListing out, read_nas_list_body(text.value(), shares, limit, session.sid));
    // The path comes from the request, because the reply's listing does not set it.
    out.path = shares ? "/" : nas_path;
    return out;
}

Result<NasListing> read_nas_list_body(std::string_view body, bool shares, std::uint64_t limit,
                                      std::string_view sid) {
    std::optional<NasListing> listing;
    if (shares) {
        PALVORIA_TRY(listing, read_body(body, sid, true,
                                        list_reader("struct ListShareWire", "shares", read_share_entry)));
    } else {
        PALVORIA_TRY(listing, read_body(body, sid, true, list_reader("struct ListWire", "files", read_file_entry)));
    }
    // read_body was called with need_data true, so a success without data has already become an
    // error and `listing` always has a value here.
    NasListing out = std::move(*listing);
    // A server that ignores the limit does not get to fill the page beyond it.
    if (out.entries.size() > limit) out.entries.resize(static_cast<std::size_t>(limit));
    return out;
}

NasListing to_ui_listing(std::string_view root, NasListing listing) {
    listing.path = strip_root_prefix(root, listing.path);
    // The listing's path and each entry path lose the root prefix, as strip_root_prefix does.
    for (auto& e : listing.entries) e.path = strip_root_prefix(root, e.path);
    return listing;
}

Json nas_listing_json(const NasListing& l) {
    Json entries = Json::array();
    for (const auto& e : l.entries) {
        Json j;
        j["name"] = e.name;
        j["path"] = e.path;
        j["isDir"] = e.is_dir;
        // A missing size or modified time is written as JSON null, not left out.
        j["size"] = e.size ? Json(*e.size) : Json(nullptr);
        j["modified"] = e.modified ? Json(*e.modified) : Json(nullptr);
        entries.push_back(std::move(j));
    }
    Json out;
    out["path"] = l.path;
    out["total"] = l.total;
    out["offset"] = l.offset;
    out["entries"] = std::move(entries);
    return out;
}

// ---------------------------------------------------------------------------
// Move

Result<std::string> nas_move_start(const NasSession& session, const std::vector<std::string>& nas_paths,
                                   const std::string& nas_destination) {
    // remove_src "true" makes the copy a move. The reply carries a task id for nas_move_finished
    // to poll.
    PALVORIA_TRY(Reply reply, nas_get(session, "SYNO.FileStation.CopyMove", 3, "start",
                                      {{"path", json_array_param(nas_paths)},
                                       {"dest_folder_path", json_string_param(nas_destination)},
                                       {"remove_src", "true"}}));
    auto text = reply.read_text();
    if (!text.ok()) return scrub_error(std::move(text).error(), session.sid);
    return read_nas_task_body(text.value(), session.sid);
}

Result<std::string> read_nas_task_body(std::string_view body, std::string_view sid) {
    PALVORIA_TRY(auto task, read_body(body, sid, true, [](const jr::Value& v) {
                     return v.record("struct TaskWire").required<std::string>("taskid");
                 }));
    // need_data is true, so `task` always has a value when this line runs.
    return std::move(*task);
}

Result<bool> read_nas_task_status_body(std::string_view body, std::string_view sid) {
    PALVORIA_TRY(auto finished, read_body(body, sid, true, [](const jr::Value& v) {
                     return v.record("struct TaskStatusWire").required<bool>("finished");
                 }));
    return *finished;
}

Result<bool> nas_move_finished(const NasSession& session, const std::string& task_id) {
    PALVORIA_TRY(Reply reply, nas_get(session, "SYNO.FileStation.CopyMove", 3, "status",
                                      {{"taskid", json_string_param(task_id)}}));
    auto text = reply.read_text();
    if (!text.ok()) return scrub_error(std::move(text).error(), session.sid);
    return read_nas_task_status_body(text.value(), session.sid);
}

MovePolling MovePolling::after_pause() const {
    using namespace std::chrono;
    MovePolling next = *this;
    // Each pause adds its delay to `waited`, and the next delay doubles up to 2 s. Example: from
    // 0.5 s the delays are 0.5, 1, 2, 2 and so on.
    next.waited += delay;
    next.delay = std::min<nanoseconds>(delay * 2, seconds(2));
    return next;
}

// Counts only the summed pauses, not time spent in the status requests themselves.
bool MovePolling::gave_up() const { return waited >= std::chrono::seconds(300); }

// ---------------------------------------------------------------------------
// Upload

Result<void> nas_upload(const NasSession& session, const std::string& nas_folder, const std::string& file_name,
                        std::shared_ptr<const UploadSource> source) {
    MultipartForm form;
    form.text("api", "SYNO.FileStation.Upload")
        .text("version", "2")
        .text("method", "upload")
        .text("path", nas_folder)
        .text("create_parents", "false");
    // The file part is added last, so parts.back() below refers to it.
    form.file("file", std::move(source), file_name);
    auto& part = form.parts.back();
    part.content_type = "application/octet-stream";
    // A local read failure aborts the transfer: it is the file's fault, not the NAS's.
    auto read_error = std::make_shared<int>(0);
    // The wrapper keeps the errno of a read that returns (size_t)-1, using EIO when errno is 0, so
    // a failed read never leaves the flag at zero. The flag is shared through a shared_ptr with
    // the callable stored in the form.
    part.read = [read = std::move(part.read), read_error](char* buffer, std::size_t max) -> std::size_t {
        std::size_t n = read(buffer, max);
        if (n == static_cast<std::size_t>(-1)) *read_error = errno == 0 ? EIO : errno;
        return n;
    };
    // An empty query means the URL carries only _sid; the API fields travel in the form.
    PALVORIA_TRY(std::string url, with_sid(session, ""));
    cd::Exchange ex;
    ex.method = "POST";
    ex.url = std::move(url);
    ex.multipart = &form;
    auto reply = send(*session.transfer_http, std::move(ex), session.sid);
    // The read error is checked before the reply, because the aborted transfer also fails and that
    // failure would otherwise be reported as a NAS error.
    if (*read_error != 0) return AppError::LocalFileUnreadable(cd::os_error_text(*read_error));
    if (!reply.ok()) return std::move(reply).error();
    PALVORIA_TRY(auto ignored, read_reply(reply.value(), session.sid, false, any_json));
    (void)ignored;
    return {};
}

// ---------------------------------------------------------------------------
// Download

namespace {

// The body is the file when the reply is a 200 that is not a JSON envelope
// (FileStation answers errors of a download with JSON).
class NasDownloadSink : public cd::TempFileSink {
public:
    using TempFileSink::TempFileSink;
    // Nothing is decided on the status line alone; the choice waits for the headers in
    // begin_reply.
    bool begin(long) override { return true; }
    bool begin_reply(long status, const std::vector<std::pair<std::string, std::string>>& headers) override {
        std::string type;
        // Only the first header named exactly "content-type" is read.
        for (const auto& [n, v] : headers) {
            if (n != "content-type") continue;
            // A value with bytes outside tab and printable ASCII is ignored and read as no type,
            // which counts as not JSON.
            bool visible = std::all_of(v.begin(), v.end(), [](unsigned char c) {
                return c == '\t' || (c >= 0x20 && c <= 0x7E);
            });
            type = visible ? v : std::string();
            break;
        }
        // start(true) streams the body to the temp file, and start(false) keeps it as an error
        // body. Example: a 200 with application/octet-stream becomes a file, a 200 with
        // "application/json; charset=utf-8" is held as an error body, and a 404 is held as an
        // error body.
        return start(status == 200 && type.find("application/json") == std::string::npos);
    }
    // The file streams to disk; only an error body is held, and only so much of it.
    bool write(const char* data, std::size_t size) override {
        // Only an error body counts against the cap; a file body may be any size.
        if (!is_file() && error_body().size() + size > kMaxNasReplyBytes) {
            overflow = true;
            return false;
        }
        return TempFileSink::write(data, size);
    }
    bool overflow = false;
};

}  // namespace

Result<void> nas_download(const NasSession& session, const std::string& nas_path,
                          const std::filesystem::path& target) {
    PALVORIA_TRY(std::string url, with_sid(session, filestation_query("SYNO.FileStation.Download", 2, "download",
                                                                       {{"path", json_array_param({nas_path})},
                                                                        {"mode", json_string_param("download")}})));
    cd::Exchange ex;
    ex.method = "GET";
    ex.url = std::move(url);
    CURLcode code = CURLE_OK;
    ex.failure_code = &code;
    NasDownloadSink sink(target);
    auto out = cd::perform(*session.transfer_http, std::move(ex), sink);
    // The cap is checked first, because the stopped transfer also shows up as a failure of
    // perform.
    if (sink.overflow) return reply_too_large();
    if (!out.ok()) return transport_error(out.error(), code, session.sid);
    // A failure the sink recorded itself is returned as it is.
    if (sink.error()) return *sink.error();
    // A failure after the headers: while streaming a file it becomes a Network error with the URL
    // cut and the id scrubbed, and otherwise it is classified like a transport failure.
    if (out.value().body_error) {
        AppError e = AppError::Network(out.value().body_error);
        if (sink.is_file()) return AppError::Network(scrub(redact_urls(error_chain_text(*out.value().body_error)), session.sid));
        return transport_error(e, code, session.sid);
    }
    // The body was held, not saved as a file. An error envelope returns its mapped error, and
    // anything else, even a success, is unknown server data.
    if (!sink.is_file()) {
        std::string body = sanitize_utf8(sink.error_body());
        PALVORIA_TRY(auto ignored, parse_envelope(body, false, session.sid));
        (void)ignored;
        return AppError::UnknownServerData(body_excerpt(scrub(body, session.sid)));
    }
    // The temp file goes to `target` only after every check above has passed.
    return sink.commit(target);
}

}  // namespace palvoria
