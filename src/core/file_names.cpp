/*
 * Turns a name proposed from elsewhere into one local file-name component. safe_file_name decodes
 * the UTF-8 one code point at a time, drops separators and control characters, and writes each
 * invalid sequence as U+FFFD. trim_white then strips Unicode white space at both ends. An empty
 * result, "." or ".." falls back to "download".
 */
#include "core/file_names.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace palvoria {

namespace {

// c is a decoded code point, so 0x80–0x9F here means U+0080–U+009F (C1), not raw bytes.
bool is_control(UChar32 c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Returns a view into s, so the string behind s must outlive the result.
std::string_view trim_white(std::string_view s) {
    auto first_kept = [&](bool from_end) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
        const auto length = static_cast<std::int32_t>(s.size());
        if (!from_end) {
            std::int32_t i = 0;
            while (i < length) {
                std::int32_t start = i;
                UChar32 c = 0;
                // U8_NEXT moves i past one sequence; a malformed one gives a negative c, which
                // counts as a kept character and ends the trim.
                U8_NEXT(bytes, i, length, c);
                if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) return start;
            }
            return length;
        }
        // From the end, U8_PREV steps i back over one sequence, and end is the offset just past
        // the last kept character; for "  a " the forward pass gives 2 and this one 3, so the
        // result is "a".
        std::int32_t i = length;
        while (i > 0) {
            std::int32_t end = i;
            UChar32 c = 0;
            U8_PREV(bytes, 0, i, c);
            if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) return end;
        }
        return std::int32_t{0};
    };
    const auto begin = static_cast<std::size_t>(first_kept(false));
    const auto end = static_cast<std::size_t>(first_kept(true));
    // For all-white-space input the forward pass returns length and the backward pass returns 0,
    // so end <= begin and the result is empty.
    return end > begin ? s.substr(begin, end - begin) : std::string_view();
}

}  // namespace

std::string safe_file_name(std::string_view proposed) {
    std::string kept;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(proposed.data());
    const auto length = static_cast<std::int32_t>(proposed.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            // U+FFFD in UTF-8; U8_NEXT has already skipped the bad bytes.
            kept += "\xEF\xBF\xBD";
            continue;
        }
        // Separators are dropped, not replaced, so "a/b" becomes "ab".
        if (c == '/' || c == '\\' || is_control(c)) continue;
        kept.append(proposed.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    const std::string_view trimmed = trim_white(kept);
    // The check runs after trimming, so " .. " also becomes "download".
    if (trimmed.empty() || trimmed == "." || trimmed == "..") return "download";
    return std::string(trimmed);
}

}  // namespace palvoria
