/*
 * Writes JSON text straight into a string. Each JsonWriter method calls value_start before
 * appending, so commas and key separators land correctly, and strings go through
 * append_json_string. Text with invalid UTF-8, and whole Json values, go through the library's
 * serializer with the replace error handler.
 */
#include "core/json_writer.h"

#include <charconv>

#include "core/byte_scan.h"
#include "core/utf8.h"

namespace palvoria {

namespace {

// Appends with the tree's own serializer (the rare texts with invalid UTF-8).
void append_dump(std::string& out, const Json& value) {
    // The indent character is unused because pretty printing is off; ensure_ascii is off too, so
    // UTF-8 is written as is.
    nlohmann::detail::serializer<Json> serializer(nlohmann::detail::output_adapter<char>(out), ' ',
                                                  Json::error_handler_t::replace);
    serializer.dump(value, false, false, 0);
}

template <class N>
void append_number(std::string& out, N n) {
    // Twenty-four bytes hold any 64-bit integer (at most 20 digits plus a sign), so to_chars
    // cannot run out of room.
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
    (void)ec;
    out.append(buffer, end);
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    // mark lets the invalid-UTF-8 path drop everything appended here, opening quote included, and
    // start over.
    const std::size_t mark = out.size();
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    const char* const data = text.data();
    const std::size_t size = text.size();
    std::size_t run = 0;  // start of the characters copied as they are
    std::size_t i = 0;
    while (i < size) {
        // Plain ASCII goes a word at a time.
        if (i + 8 <= size) {
            const std::uint64_t word = byte_scan::load(data + i);
            // When neither scan flags any of the eight bytes, they stay in the pending run and are
            // copied later in one append.
            if ((byte_scan::has_json_special(word) | byte_scan::has_high_byte(word)) == 0) {
                i += 8;
                continue;
            }
        }
        const auto c = static_cast<unsigned char>(data[i]);
        if (c >= 0x80) {
            // A multibyte character stays in the run unescaped; n is its byte length, and the code
            // takes 0 as invalid.
            const std::size_t n = utf8_sequence_length(text, i);
            if (n == 0) {
                // Invalid UTF-8 (rare): the tree's serializer replaces it.
                out.resize(mark);
                append_dump(out, Json(std::string(text)));
                return;
            }
            i += n;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        // Flushes the run up to the byte being escaped; the run restarts just after it.
        out.append(data + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                const char escaped[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                out.append(escaped, 6);
            }
        }
        ++i;
    }
    // Copies the run left after the last escape.
    out.append(data + run, size - run);
    out += '"';
}

void JsonWriter::key(std::string_view name) {
    value_start();
    append_json_string(out_, name);
    out_ += ':';
    // Makes the next value_start skip the comma, since that value belongs to this key.
    after_key_ = true;
}

void JsonWriter::number(std::int64_t n) {
    value_start();
    append_number(out_, n);
}

void JsonWriter::number(std::uint64_t n) {
    value_start();
    append_number(out_, n);
}

void JsonWriter::string(std::string_view text) {
    value_start();
    append_json_string(out_, text);
}

void JsonWriter::json(const Json& value) {
    value_start();
    append_dump(out_, value);
}

}  // namespace palvoria
