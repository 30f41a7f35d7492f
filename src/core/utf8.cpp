/*
 * Validates, repairs, escapes and truncates UTF-8 text. All of it rests on utf8_sequence_length,
 * which returns 0 for anything but a well-formed sequence. On a 0, is_valid_utf8 fails, while the
 * other functions consume one byte as U+FFFD and go on at the next byte. The ASCII fast paths test
 * eight bytes at a time through byte_scan and then fall back to checking one sequence at a time.
 * The JSON escaper walks the text as alternating ASCII runs and single decoded characters.
 */
#include "core/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/byte_scan.h"

namespace palvoria {

// Precondition: i < s.size(), since the lead byte is read unchecked.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    std::uint8_t c = b(i);
    if (c < 0x80) return 1;
    std::size_t n;
    // lo and hi bound only the second byte. The narrower ranges after E0, ED, F0 and F4 reject
    // overlong forms, surrogates and values past U+10FFFF. Later bytes only need to be
    // continuation bytes. Lead bytes C0, C1 and F5–FF, and lone continuation bytes, take the else
    // branch.
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is rejected. Example: E2 82 AC gives n=3, second
    // byte 0x82 within 80..BF, third byte 0xAC a continuation byte, result 3.
    if (i + n > s.size()) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k) {
        if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
    }
    return n;
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // Runs of ASCII go eight bytes at a time.
        if (i + 8 <= text.size() && byte_scan::has_high_byte(byte_scan::load(text.data() + i)) == 0) {
            i += 8;
            continue;
        }
        // A non-ASCII sequence advances i by its length, and then the eight-byte test is tried
        // again.
        std::size_t n = utf8_sequence_length(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string to_valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = utf8_sequence_length(text, i);
        // Each bad byte gets its own replacement. A truncated E2 82 becomes two U+FFFD, because
        // after E2 is skipped the lone 82 is rejected too.
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

namespace {

// Returns the index of the first byte at or above 0x80 from i on, or the size when there is none.
std::size_t ascii_run_end(std::string_view text, std::size_t i) {
    while (i + 8 <= text.size() && byte_scan::has_high_byte(byte_scan::load(text.data() + i)) == 0) i += 8;
    while (i < text.size() && static_cast<std::uint8_t>(text[i]) < 0x80) ++i;
    return i;
}

// Calls f(ascii_run, code_point, bytes) for each run of ASCII and the
// character after it, which takes `bytes` of the text (U+FFFD and 1 for a
// byte that begins no well-formed sequence), until f returns false; the last
// run comes with no character (code point -1, 0 bytes).
template <class F>
void for_each_ascii_run(std::string_view text, F&& f) {
    std::size_t i = 0;
    for (;;) {
        const std::size_t end = ascii_run_end(text, i);
        if (end == text.size()) {
            f(text.substr(i), -1, 0);
            return;
        }
        const std::size_t n = utf8_sequence_length(text, end);
        const auto b = [&](std::size_t k) {
            return static_cast<std::int32_t>(static_cast<std::uint8_t>(text[end + k]));
        };
        // Decodes by masking the payload bits of the lead byte and the low six bits of each
        // continuation byte: C3 A9 gives (0x03<<6)|0x29 = 0xE9. A rejected byte keeps 0xFFFD.
        std::int32_t cp = 0xFFFD;
        if (n == 2) cp = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        else if (n == 3) cp = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        else if (n == 4) cp = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
        const std::size_t bytes = n == 0 ? 1 : n;
        // A run is empty when two non-ASCII characters are adjacent. i always moves forward by at
        // least one byte, so the walk ends.
        if (!f(text.substr(i, end - i), cp, bytes)) return;
        i = end + bytes;
    }
}

void append_u_escape(std::string& out, std::uint32_t unit) {
    static constexpr char kHex[] = "0123456789abcdef";
    const char e[6] = {'\\', 'u', kHex[(unit >> 12) & 0xF], kHex[(unit >> 8) & 0xF], kHex[(unit >> 4) & 0xF],
                       kHex[unit & 0xF]};
    out.append(e, sizeof e);
}

}  // namespace

bool is_ascii(std::string_view text) { return ascii_run_end(text, 0) == text.size(); }

std::optional<std::string> json_text_in_ascii(std::string_view text, std::size_t max_growth) {
    std::string out;
    // Reserves room for at most one escape's growth per eight input bytes.
    out.reserve(text.size() + std::min(max_growth, text.size() / 8));
    std::size_t consumed = 0;
    bool within = true;
    for_each_ascii_run(text, [&](std::string_view run, std::int32_t cp, std::size_t bytes) {
        out.append(run);
        consumed += run.size() + bytes;
        if (cp < 0) return true;
        if (cp >= 0x10000) {
            // A code point past U+FFFF becomes a surrogate pair. For 0x1F600, subtracting 0x10000
            // leaves 0xF600; its top ten bits, 0x3D, give D83D and its low ten bits, 0x200, give
            // DE00.
            append_u_escape(out, 0xD800 + ((static_cast<std::uint32_t>(cp) - 0x10000) >> 10));
            append_u_escape(out, 0xDC00 + ((static_cast<std::uint32_t>(cp) - 0x10000) & 0x3FF));
        } else {
            append_u_escape(out, static_cast<std::uint32_t>(cp));
        }
        // Each escape is at least as long as the bytes it replaces (6 for 1 to 3 bytes, 12 for 4).
        // So out.size() never drops below consumed, and the difference is the growth so far. Going
        // past max_growth stops the walk early.
        within = out.size() - consumed <= max_growth;
        return within;
    });
    if (!within) return std::nullopt;
    return out;
}

std::string cut_code_points(std::string_view text, std::size_t limit) {
    std::string out;
    std::size_t i = 0, taken = 0;
    while (i < text.size() && taken < limit) {
        std::size_t n = utf8_sequence_length(text, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
        ++taken;
    }
    // The ellipsis is added only when bytes remain unread. A limit of 0 on non-empty text yields
    // just "…", and empty text yields an empty string.
    if (i < text.size()) out += "\u2026";
    return out;
}

}  // namespace palvoria
