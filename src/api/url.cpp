/*
 * Parses absolute URLs into a Url by WHATWG-style rules, serialises them back, and turns address
 * text into forms fit for error messages. Url::parse trims the input, reads the scheme, cuts off
 * fragment and query, then splits authority from path. The host goes through parse_special_host
 * (percent-decoding, IDNA through libidn2, IPv4 number forms, IPv6) or parse_opaque_host, and the
 * path goes through parse_path's dot-segment resolution. Failures come back as the short k*
 * message texts, which normalize_base_url wraps into AppError values next to the redacted input.
 * redact_url, link_origin and redact_link_tokens read raw text rather than a parse, so text that
 * does not parse loses its credentials and tokens too.
 */
#include "api/url.h"

#include <arpa/inet.h>
#include <idn2.h>

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

#include "api/text.h"

namespace palvoria {
namespace {

// Helpers return these as the string_view side of their variant, and parse copies the text into
// its own error result, so callers see exactly these messages.
constexpr std::string_view kNoBase = "relative URL without a base";
constexpr std::string_view kEmptyHost = "empty host";
constexpr std::string_view kInvalidPort = "invalid port number";
constexpr std::string_view kInvalidIpv4 = "invalid IPv4 address";
constexpr std::string_view kInvalidIpv6 = "invalid IPv6 address";
constexpr std::string_view kInvalidDomainChar = "invalid domain character";
constexpr std::string_view kInvalidIdna = "invalid international domain name";

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// A special scheme reads "\" as a path separator, uses the SpecialQuery set, has its host decoded
// and lower-cased, and gets "/" for an empty path.
bool is_special(std::string_view scheme) {
    return scheme == "https" || scheme == "http" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

// ---- percent-encoding

enum class EncodeSet { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

// Every byte below 0x20 or above 0x7E is encoded in every set, so each UTF-8 byte of non-ASCII
// text becomes %XX. SpecialQuery, Path and Userinfo each take in Query, and Userinfo takes in
// Path; Fragment adds a backtick to its own short list.
bool in_set(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E) return true;
    if (set == EncodeSet::C0) return false;
    if (set == EncodeSet::Fragment) return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    bool query = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    if (set == EncodeSet::Query) return query;
    if (set == EncodeSet::SpecialQuery) return query || c == '\'';
    bool path = query || c == '?' || c == '`' || c == '{' || c == '}';
    if (set == EncodeSet::Path) return path;
    return path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') ||
           c == '|';
}

// "%" is in no set, so escapes already in the input pass through unchanged. Example: a space
// becomes "%20" and byte 0xC3 becomes "%C3".
std::string percent_encode(std::string_view s, EncodeSet set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (in_set(c, set)) {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// A "%" not followed by two hex digits ("%G1", a trailing "%4") is copied as it is. Decoded bytes
// may take any value, including 0; parse_special_host rejects the forbidden ones after decoding.
std::string percent_decode(std::string_view s) {
    // Only ever called on a hex digit, which it maps to 0-15.
    auto value = [](char c) {
        return is_digit(c) ? c - '0' : (lower(c) - 'a' + 10);
    };
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
            out.push_back(static_cast<char>(value(s[i + 1]) * 16 + value(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// ---- hosts

bool is_forbidden_host_char(unsigned char c) {
    return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' ||
           c == ':' || c == '<' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' ||
           c == ']' || c == '^' || c == '|';
}

// Forbidding "%" here catches text that still holds a "%" after one round of decoding, e.g.
// "%2541" decodes to "%41" and is refused.
bool is_forbidden_domain_char(unsigned char c) {
    return is_forbidden_host_char(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// Always yields at least one part: "a.b." gives "a", "b", "", and "" gives a single empty part,
// which is why callers may use back() without checking.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = s.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, dot - start));
        start = dot + 1;
    }
}

// An IPv4 number part: decimal, 0x hex or 0-led octal.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
    // A lone "0" has size 1 and stays decimal. A digit outside the radix fails, e.g. "08" read as
    // octal.
    if (part.empty()) return std::nullopt;
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    // "0x" with nothing after it counts as zero.
    if (part.empty()) return 0;
    std::uint64_t n = 0;
    for (char c : part) {
        int d;
        if (is_digit(c)) d = c - '0';
        else if (radix == 16 && is_hex(c)) d = lower(c) - 'a' + 10;
        else return std::nullopt;
        if (d >= radix) return std::nullopt;
        n = n * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
        // The cap lies above 256^4, the largest limit parse_ipv4 accepts, so a capped value is
        // still refused, and n times 16 cannot overflow 64 bits on a long digit run.
        if (n > 0xFFFFFFFFull * 256) n = 0xFFFFFFFFull * 256;  // saturate: already too large
    }
    return n;
}

// Decides whether a host is read as IPv4. One trailing empty part is dropped ("1.2.3.4." ends in
// "4"). "example.com" ends in "com", which ipv4_number refuses, so it stays a domain.
bool ends_in_a_number(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
    return ipv4_number(last).has_value();
}

std::variant<std::string, std::string_view> parse_ipv4(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    // Split_dots always gives at least one part, and at most four pass here, so numbers holds 1 to
    // 4 values below and 5 - numbers.size() cannot wrap.
    if (parts.size() > 4) return kInvalidIpv4;
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto n = ipv4_number(part);
        if (!n) return kInvalidIpv4;
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return kInvalidIpv4;
    std::uint64_t limit = 1;
    for (std::size_t i = 0; i < 5 - numbers.size(); ++i) limit *= 256;
    // The last number fills all bytes the earlier parts leave free, e.g. a single part may use all
    // four.
    if (numbers.back() >= limit) return kInvalidIpv4;
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        std::uint64_t factor = 1;
        // Part i lands in byte 3 - i, so leading parts fill the high bytes in order.
        for (std::size_t k = 0; k < 3 - i; ++k) factor *= 256;
        address += numbers[i] * factor;
    }
    return fmt::format("{}.{}.{}.{}", (address >> 24) & 0xFF, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                       address & 0xFF);
}

// "[…]" in canonical form: lower-case hex, the first longest run of two or
// more zero pieces written as "::".
std::variant<std::string, std::string_view> parse_ipv6(std::string_view inside) {
    // inet_pton judges the syntax; a "%" is refused first so no zone id gets through. Forms with
    // an embedded IPv4 tail come out as hex pieces.
    std::string text(inside);
    std::array<unsigned char, 16> bytes{};
    if (text.find('%') != std::string::npos || inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1)
        return kInvalidIpv6;
    std::array<unsigned, 8> pieces{};
    for (int i = 0; i < 8; ++i) pieces[i] = (unsigned(bytes[2 * i]) << 8) | bytes[2 * i + 1];
    // best_len starts at 1 so only runs of two or more zero pieces qualify, and the strict ">"
    // keeps the first of equally long runs. Example: 2001:db8:0:0:1:0:0:1 gives
    // "[2001:db8::1:0:0:1]".
    int best_start = -1, best_len = 1;
    for (int i = 0; i < 8;) {
        if (pieces[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && pieces[j] == 0) ++j;
        if (j - i > best_len) {
            best_start = i;
            best_len = j - i;
        }
        i = j;
    }
    std::string out = "[";
    for (int i = 0; i < 8; ++i) {
        // A run in the middle writes only ":" because the piece before already wrote its ":";
        // "1::2" comes out as "1:", ":", "2". An all-zero address comes out as "[::]".
        if (i == best_start) {
            out += (i == 0) ? "::" : ":";
            i += best_len - 1;
            continue;
        }
        out += fmt::format("{:x}", pieces[i]);
        if (i != 7) out.push_back(':');
    }
    out.push_back(']');
    return out;
}

// The host of a special URL, serialised.
std::variant<std::string, std::string_view> parse_special_host(std::string_view input) {
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return kInvalidIpv6;
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    // Decoding comes before lower-casing and IDNA, so an escaped host like "%45x.com" becomes
    // "ex.com".
    std::string decoded = percent_decode(input);
    std::string ascii;
    bool all_ascii = std::all_of(decoded.begin(), decoded.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (all_ascii) {
        ascii = lower_ascii(decoded);
    } else {
        std::string valid = sanitize_utf8(decoded);
        // sanitize_utf8 changes text only where it holds invalid UTF-8, so a difference means the
        // decoded bytes were not valid UTF-8.
        if (valid != decoded) return kInvalidIdna;
        char* out = nullptr;
        // libidn2 allocates out, and both paths release it with idn2_free.
        int rc = idn2_to_ascii_8z(valid.c_str(), &out, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
        if (rc != IDN2_OK || !out) {
            idn2_free(out);
            return kInvalidIdna;
        }
        ascii = lower_ascii(out);
        idn2_free(out);
    }
    if (ascii.empty()) return kEmptyHost;
    for (unsigned char c : ascii)
        if (is_forbidden_domain_char(c)) return kInvalidDomainChar;
    // The test runs on the lower-cased ASCII form, so "0X7F.1" and an IDNA result are both tried
    // as IPv4.
    if (ends_in_a_number(ascii)) return parse_ipv4(ascii);
    return ascii;
}

// Hosts of non-special schemes keep their case and escapes; only controls and non-ASCII bytes get
// encoded. Empty input passes and yields an empty host.
std::variant<std::string, std::string_view> parse_opaque_host(std::string_view input) {
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return kInvalidIpv6;
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    for (unsigned char c : input)
        if (is_forbidden_host_char(c)) return kInvalidDomainChar;
    return percent_encode(input, EncodeSet::C0);
}

// Lower-casing first makes "%2E" count like "%2e".
bool is_dot(std::string_view seg) {
    std::string s = lower_ascii(seg);
    return s == "." || s == "%2e";
}

bool is_dot_dot(std::string_view seg) {
    std::string s = lower_ascii(seg);
    return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

// A hierarchical path ("/…"), dot segments resolved.
std::string parse_path(std::string_view input, bool special) {
    // Example: "/a/./b/../c" keeps "a", skips ".", pushes "b", pops it for "..", then pushes "c",
    // giving "/a/c".
    std::vector<std::string> segments;
    // `input` begins with a separator; each segment follows one.
    std::size_t pos = 1;
    while (true) {
        std::size_t end = pos;
        while (end < input.size() && input[end] != '/' && !(special && input[end] == '\\')) ++end;
        std::string_view seg = input.substr(pos, end - pos);
        bool last = end >= input.size();
        if (is_dot_dot(seg)) {
            if (!segments.empty()) segments.pop_back();
            // A final "." or ".." leaves an empty last segment so the trailing slash stays:
            // "/a/b/.." gives "/a/".
            if (last) segments.emplace_back();
        } else if (is_dot(seg)) {
            if (last) segments.emplace_back();
        } else {
            segments.push_back(percent_encode(seg, EncodeSet::Path));
        }
        if (last) break;
        pos = end + 1;
    }
    std::string out;
    for (const auto& s : segments) {
        out.push_back('/');
        out += s;
    }
    return out.empty() ? "/" : out;
}

}  // namespace

std::variant<Url, std::string> Url::parse(std::string_view raw) {
    // Leading and trailing C0 controls and spaces go; tabs and newlines
    // anywhere are dropped.
    while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
    while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
    std::string input;
    for (char c : raw)
        if (c != '\t' && c != '\n' && c != '\r') input.push_back(c);

    // Without a base URL, text that does not open with a letter-led scheme and ":" cannot be read,
    // e.g. "//host/x".
    if (input.empty() || !is_alpha(input[0])) return std::string(kNoBase);
    std::size_t colon = 1;
    while (colon < input.size() &&
           (is_alpha(input[colon]) || is_digit(input[colon]) || input[colon] == '+' ||
            input[colon] == '-' || input[colon] == '.'))
        ++colon;
    if (colon >= input.size() || input[colon] != ':') return std::string(kNoBase);

    Url url;
    // Lower-casing before is_special makes "HTTPS:" a special scheme.
    url.scheme_ = lower_ascii(std::string_view(input).substr(0, colon));
    std::string_view rest = std::string_view(input).substr(colon + 1);
    const bool special = is_special(url.scheme_);

    // Query and fragment are cut off first; they never hold the authority.
    std::size_t hash = rest.find('#');
    // The fragment is cut first, so a "?" after "#" stays in the fragment.
    if (hash != std::string_view::npos) {
        url.fragment_ = percent_encode(rest.substr(hash + 1), EncodeSet::Fragment);
        rest = rest.substr(0, hash);
    }
    std::size_t question = rest.find('?');
    if (question != std::string_view::npos) {
        url.query_ = percent_encode(rest.substr(question + 1),
                                    special ? EncodeSet::SpecialQuery : EncodeSet::Query);
        rest = rest.substr(0, question);
    }

    auto is_sep = [&](char c) { return c == '/' || (special && c == '\\'); };
    bool authority = false;
    if (special && url.scheme_ != "file") {
        while (!rest.empty() && is_sep(rest.front())) rest.remove_prefix(1);
        authority = true;
    } else if (rest.substr(0, 2) == "//" || (url.scheme_ == "file" && rest.substr(0, 2) == "\\\\")) {
        rest.remove_prefix(2);
        authority = true;
    }

    if (!authority) {
        // Without an authority, a path opening with "/" is resolved as usual, anything else
        // ("mailto:x") is kept as an opaque path with only C0 encoding and no dot handling.
        if (!rest.empty() && rest.front() == '/') {
            url.path_ = parse_path(rest, special);
        } else {
            url.path_ = percent_encode(rest, EncodeSet::C0);
            url.opaque_path_ = true;
        }
        return url;
    }

    // The separator that ends the authority stays at the front of path, as parse_path expects.
    std::size_t auth_end = 0;
    while (auth_end < rest.size() && !is_sep(rest[auth_end])) ++auth_end;
    std::string_view auth = rest.substr(0, auth_end);
    std::string_view path = rest.substr(auth_end);

    // The last "@" splits, so earlier ones belong to the user info and are stored as "%40".
    std::size_t at = auth.rfind('@');
    if (at != std::string_view::npos) {
        std::string_view userinfo = auth.substr(0, at);
        // The first ":" splits user from password; later colons end up as "%3A" in the password.
        std::size_t sep = userinfo.find(':');
        url.username_ = percent_encode(userinfo.substr(0, sep), EncodeSet::Userinfo);
        if (sep != std::string_view::npos)
            url.password_ = percent_encode(userinfo.substr(sep + 1), EncodeSet::Userinfo);
        auth = auth.substr(at + 1);
        if (auth.empty()) return std::string(kEmptyHost);
    }

    // The host ends at the first ":" outside brackets.
    std::size_t host_end = 0;
    bool in_brackets = false;
    // Colons inside brackets belong to an IPv6 host, not to the port.
    for (; host_end < auth.size(); ++host_end) {
        char c = auth[host_end];
        if (c == '[') in_brackets = true;
        if (c == ']') in_brackets = false;
        if (c == ':' && !in_brackets) break;
    }
    std::string_view host = auth.substr(0, host_end);
    // A port needs a host, whatever the scheme ("x://:1", "x://u@:1").
    if (host_end < auth.size() && host.empty()) return std::string(kEmptyHost);
    if (host_end < auth.size()) {
        std::string_view port = auth.substr(host_end + 1);
        // An empty port after ":" is accepted and simply left unset.
        if (!port.empty()) {
            if (!std::all_of(port.begin(), port.end(), is_digit)) return std::string(kInvalidPort);
            std::uint64_t n = 0;
            for (char c : port) {
                n = n * 10 + static_cast<std::uint64_t>(c - '0');
                // Checking after each digit keeps a long digit run from overflowing n.
                if (n > 65535) return std::string(kInvalidPort);
            }
            if (default_port(url.scheme_) != static_cast<std::uint16_t>(n))
                url.port_ = static_cast<std::uint16_t>(n);
        }
    }

    if (special && url.scheme_ != "file" && host.empty()) return std::string(kEmptyHost);
    auto parsed = (special && !host.empty()) ? parse_special_host(host) : parse_opaque_host(host);
    if (auto* message = std::get_if<std::string_view>(&parsed)) return std::string(*message);
    url.host_ = std::get<std::string>(std::move(parsed));
    url.has_host_ = true;

    // A special URL without a path gets "/"; a non-special one keeps "".
    if (!path.empty()) url.path_ = parse_path(path, special);
    else if (special) url.path_ = "/";
    return url;
}

Url Url::without_query() const {
    Url copy = *this;
    copy.query_.reset();
    copy.fragment_.reset();
    return copy;
}

std::string Url::text() const {
    std::string out = scheme_ + ":";
    if (has_host_) {
        out += "//";
        // User info is written only when non-empty, and ":" only with a password, so "u:@h" comes
        // back as "u@h".
        if (!username_.empty() || !password_.empty()) {
            out += username_;
            if (!password_.empty()) out += ":" + password_;
            out += "@";
        }
        out += host_;
        if (port_) out += ":" + std::to_string(*port_);
    } else if (!opaque_path_ && path_.size() > 1 && path_[0] == '/' && path_[1] == '/') {
        out += "/.";  // keeps "//x" from reading as an authority
    }
    out += path_;
    if (query_) out += "?" + *query_;
    if (fragment_) out += "#" + *fragment_;
    return out;
}

namespace {

bool is_scheme_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
}

}  // namespace

std::string redact_url(std::string_view text) {
    // Query and fragment go first, so an "@" in them never counts as user info.
    const std::string_view rest = text.substr(0, text.find_first_of("?#"));
    // The host part starts after "scheme:" and its slashes when the text
    // begins with them (a backslash counts as a slash, as browsers read it).
    std::size_t host_start = 0;
    const std::size_t colon = rest.find(':');
    // A scheme counts only when every byte before ":" is a scheme character and a slash follows.
    // Example: "user:pw@host/x" has none, its host part is "user:pw@host", and the result is
    // "host/x".
    if (colon != std::string_view::npos && colon > 0 && colon + 1 < rest.size() &&
        (rest[colon + 1] == '/' || rest[colon + 1] == '\\') &&
        std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(colon), is_scheme_char)) {
        host_start = colon + 1;
    }
    host_start = std::min(rest.find_first_not_of("/\\", host_start), rest.size());
    std::size_t host_end = rest.find_first_of("/\\", host_start);
    if (host_end == std::string_view::npos) host_end = rest.size();
    const std::size_t at = rest.substr(host_start, host_end - host_start).rfind('@');
    std::string out(rest.substr(0, host_start));
    out += rest.substr(at == std::string_view::npos ? host_start : host_start + at + 1);
    return cut_for_message(out);
}

std::string link_origin(std::string_view text) {
    const std::string redacted = redact_url(text);
    std::size_t host_start = 0;
    const std::size_t scheme_end = redacted.find(':');
    // This reads the already redacted text, where credentials, query and fragment are gone, so
    // only the scheme slashes need finding here.
    if (scheme_end != std::string::npos && scheme_end + 1 < redacted.size() &&
        (redacted[scheme_end + 1] == '/' || redacted[scheme_end + 1] == '\\')) {
        host_start = scheme_end + 1;
    } else if (!redacted.empty() && (redacted.front() == '/' || redacted.front() == '\\')) {
        return {};  // a bare path: nothing of it is shown
    }
    host_start = std::min(redacted.find_first_not_of("/\\", host_start), redacted.size());
    const std::size_t host_end = std::min(redacted.find_first_of("/\\", host_start), redacted.size());
    return redacted.substr(0, host_end);
}

std::string redact_link_tokens(std::string_view text) {
    const std::size_t path_end = std::min(text.find_first_of("?#"), text.size());
    std::string out;
    out.reserve(text.size());
    std::string_view previous, before_previous;
    std::size_t pos = 0;
    // Using "<=" also visits the segment that ends at path_end, empty after a trailing "/".
    while (pos <= path_end) {
        std::size_t end = text.find('/', pos);
        if (end == std::string_view::npos || end > path_end) end = path_end;
        const std::string_view segment = text.substr(pos, end - pos);
        // Only non-empty segments advance previous and before_previous, so "//" does not shift
        // them. Example: "/seafhttp/files/tok/name" redacts "tok", whose segment two back is
        // "seafhttp", and keeps "name"; "/share-links/abc/" redacts "abc". Requiring more than six
        // bytes keeps a bare "-links" from counting.
        const bool token = !segment.empty() &&
                           ((previous.size() > 6 && previous.ends_with("-links")) || before_previous == "seafhttp");
        out += token ? std::string_view("<redacted>") : segment;
        // Each "/" inside the path is copied; the one at path_end, if any, comes back with the
        // query below.
        if (end < path_end) out.push_back('/');
        if (!segment.empty()) {
            before_previous = previous;
            previous = segment;
        }
        pos = end + 1;
    }
    // Query and fragment are appended untouched.
    out += text.substr(path_end);
    return out;
}

Result<Url> normalize_base_url(std::string_view input) {
    std::string trimmed(trim_unicode(input));
    if (trimmed.empty()) return AppError::EmptyAddress();
    // A refused address is shown without the password or token it may carry.
    if (trimmed.rfind("http://", 0) == 0) return AppError::InsecureUrl(redact_url(trimmed));
    std::string candidate =
        trimmed.find("://") != std::string::npos ? trimmed : fmt::format("https://{}", trimmed);
    auto parsed = Url::parse(candidate);
    if (auto* message = std::get_if<std::string>(&parsed))
        return AppError::InvalidUrl(fmt::format("{} ({})", redact_url(trimmed), *message));
    Url url = std::get<Url>(std::move(parsed));
    if (url.scheme() != "https") return AppError::InsecureUrl(redact_url(trimmed));
    if (!url.has_host() || url.host().empty()) return AppError::InvalidUrl(redact_url(trimmed));
    if (!url.username().empty() || !url.password().empty()) return AppError::AddressContainsCredentials();
    // Example: path "/seafile" becomes "/seafile/", so relative request paths append below it.
    if (url.path().empty() || url.path().back() != '/') url.set_path(url.path() + "/");
    return url;
}

}  // namespace palvoria
