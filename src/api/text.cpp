/*
 * UTF-8 text helpers for server replies and requests. They cover white-space trimming at either
 * end, repair of invalid bytes, code-point counting, message excerpts cut to 300 code points,
 * error text taken from JSON bodies, and percent-encoding. decode_at is the single decoder the
 * trimmers, sanitizer, counter and excerpt functions step through. An invalid sequence decodes as
 * U+FFFD and advances by its maximal invalid prefix, so every loop always moves forward by at
 * least one byte.
 */
#include "api/text.h"

#include "core/quote.h"
#include "core/utf8.h"

#include "api/json_read.h"

namespace palvoria {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at s[i]; an invalid sequence yields U+FFFD and the
// length of its maximal invalid prefix (at least 1), as WHATWG and most
// decoders do.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) noexcept {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    len = 1;
    if (b0 < 0x80) return b0;
    std::size_t need;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;
    // Lead bytes C0, C1 and F5..FF fall through to the final branch and are replaced with a length
    // of 1, as is a stray continuation byte.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        // Narrowing the first continuation byte's range rules out overlong forms after E0 and F0,
        // surrogates after ED, and code points above U+10FFFF after F4.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return kReplacement;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) return kReplacement;
        unsigned char b = byte(i + k);
        if (b < lo || b > hi) return kReplacement;
        // Every continuation byte after the first takes the full range 80..BF.
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
        // len counts only the bytes accepted so far. For example, E2 82 followed by 'A' yields
        // U+FFFD with len 2, and 'A' is then decoded on its own.
        len = k + 1;
    }
    return cp;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Length of the white space code point ending at s[end-1], or 0.
std::size_t white_space_before(std::string_view s, std::size_t end) noexcept {
    for (std::size_t len = 1; len <= 4 && len <= end; ++len) {
        std::size_t start = end - len;
        auto b = static_cast<unsigned char>(s[start]);
        if ((b & 0xC0) == 0x80) continue;  // continuation byte: look further back
        std::size_t got = 0;
        char32_t cp = decode_at(s, start, got);
        return (got == len && cp != kReplacement && is_unicode_white_space(cp)) ? len : 0;
    }
    return 0;
}

// ASCII letters and digits are always kept, and so is any byte listed in keep except NUL. With
// space_as_plus a space becomes '+'; every other byte becomes an uppercase %XX. For example, a
// path segment "a b/é" becomes "a%20b%2F%C3%A9".
std::string percent_encode(std::string_view value, bool space_as_plus, std::string_view keep) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (char ch : value) {
        auto c = static_cast<unsigned char>(ch);
        bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (alnum || (c != 0 && keep.find(ch) != std::string_view::npos)) {
            out.push_back(ch);
        } else if (c == ' ' && space_as_plus) {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

}  // namespace

bool is_unicode_white_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_start(std::string_view s) noexcept {
    std::size_t i = 0;
    while (i < s.size()) {
        // An ASCII byte settles it without decoding (the usual case).
        const auto b = static_cast<unsigned char>(s[i]);
        // An ASCII byte is always a whole code point, so it settles the question without decoding.
        if (b < 0x80) {
            if (!is_unicode_white_space(b)) break;
            ++i;
            continue;
        }
        std::size_t len = 0;
        char32_t cp = decode_at(s, i, len);
        // An invalid sequence stops the trim and is never removed as white space.
        if (cp == kReplacement || !is_unicode_white_space(cp)) break;
        i += len;
    }
    return s.substr(i);
}

std::string_view trim_unicode_end(std::string_view s) noexcept {
    std::size_t end = s.size();
    while (end > 0) {
        const auto b = static_cast<unsigned char>(s[end - 1]);
        if (b < 0x80) {
            if (!is_unicode_white_space(b)) break;
            --end;
            continue;
        }
        std::size_t len = white_space_before(s, end);
        if (len == 0) break;
        end -= len;
    }
    return s.substr(0, end);
}

std::string_view trim_unicode(std::string_view s) noexcept {
    return trim_unicode_end(trim_unicode_start(s));
}

std::string sanitize_utf8(std::string_view bytes) {
    // Text that is already valid is copied unchanged.
    if (is_valid_utf8(bytes)) return std::string(bytes);  // the usual case, a plain copy
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t len = 0;
        char32_t cp = decode_at(bytes, i, len);
        // A literal U+FFFD in the input also decodes as the replacement, with length 3. It is
        // copied as it is, while each invalid prefix becomes one U+FFFD.
        if (cp == kReplacement && !(len == 3 && bytes.substr(i, 3) == "\xEF\xBF\xBD")) {
            append_utf8(out, kReplacement);
        } else {
            out.append(bytes.substr(i, len));
        }
        i += len;
    }
    return out;
}

std::size_t count_code_points(std::string_view utf8) noexcept {
    std::size_t n = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t len = 0;
        // Each invalid prefix counts as one code point, matching sanitize_utf8's output.
        decode_at(utf8, i, len);
        i += len;
        ++n;
    }
    return n;
}

namespace {
constexpr std::size_t kQuoteLimit = 300;
}  // namespace

// Keeps up to 300 code points, replacing invalid bytes with U+FFFD, and appends an ellipsis only
// when text was cut off.
std::string cut_for_message(std::string_view text) {
    std::string out;
    std::size_t i = 0, taken = 0;
    while (i < text.size() && taken < kQuoteLimit) {
        std::size_t len = 0;
        char32_t cp = decode_at(text, i, len);
        if (cp == kReplacement)
            append_utf8(out, cp);
        else
            out.append(text.substr(i, len));
        i += len;
        ++taken;
    }
    if (i < text.size()) out += "\u2026";
    return out;
}

std::string quote_excerpt(std::string_view value) { return quote_escaped(cut_for_message(value)); }

std::string body_excerpt(std::string_view body) {
    constexpr std::size_t kLimit = kQuoteLimit;
    std::string_view t = trim_unicode(body);
    if (t.empty()) return "empty";
    // A body starting with '<' after trimming is named "HTML" rather than quoted.
    if (t.front() == '<') return "HTML";
    std::string out;
    std::size_t i = 0, taken = 0;
    while (i < t.size() && taken < kLimit) {
        std::size_t len = 0;
        char32_t cp = decode_at(t, i, len);
        if (cp == kReplacement)
            append_utf8(out, cp);
        else
            out.append(t.substr(i, len));
        i += len;
        ++taken;
    }
    if (i < t.size()) out += "\u2026";
    return out;
}

std::string api_error_text(std::string_view body) {
    if (auto parsed = json_read::parse_strict(body); parsed.ok()) {
        const Json& j = parsed.value();
        if (j.is_object()) {
            auto it = j.find("error_msg");
            if (it != j.end() && it->is_string()) {
                const auto& msg = it->get_ref<const std::string&>();
                // "error_msg" must be a non-empty string, but it is not trimmed. Any other case
                // falls back to the body excerpt.
                if (!msg.empty()) return cut_for_message(msg);
            }
        }
    }
    return body_excerpt(body);
}

std::string file_server_error_text(std::string_view body) {
    if (auto parsed = json_read::parse_strict(body); parsed.ok()) {
        const Json& j = parsed.value();
        if (j.is_object()) {
            auto it = j.find("error");
            if (it != j.end() && it->is_string()) {
                // Unlike "error_msg", the "error" member is trimmed, so a blank one falls back to
                // the body excerpt.
                std::string_view msg = trim_unicode(it->get_ref<const std::string&>());
                if (!msg.empty()) return cut_for_message(msg);
            }
        }
    }
    return body_excerpt(body);
}

std::string encode_path_segment(std::string_view value) {
    return percent_encode(value, false, "-._~");
}

std::string encode_query_value(std::string_view value) {
    return percent_encode(value, true, "-._~");
}

std::string encode_form_value(std::string_view value) {
    // Form values keep '*' and escape '~', which path and query values keep as it is.
    return percent_encode(value, true, "*-._");
}

}  // namespace palvoria
