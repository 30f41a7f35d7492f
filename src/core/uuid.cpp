/*
 * Creates, parses and formats 16-byte UUIDs. random_v4 fills the bytes from libsodium and then
 * sets the version and variant bits. parse strips an optional prefix or braces, checks where the
 * hyphens sit and decodes 32 hex digits. to_string writes the bytes back in hyphenated form.
 */
#include "core/uuid.h"

#include <sodium.h>

#include <stdexcept>

namespace palvoria {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Uuid Uuid::random_v4() {
    // sodium_init returns a negative value only on failure and can safely be called again after it
    // has succeeded.
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
    std::array<std::uint8_t, 16> b{};
    randombytes_buf(b.data(), b.size());
    // Puts version 4 in the high nibble of byte 6 and the variant bits 10 at the top of byte 8.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    return Uuid(b);
}

std::optional<Uuid> Uuid::parse(std::string_view t) {
    // The prefix is removed only when 36 characters would remain, so it goes only with the
    // hyphenated form, and the match is case-sensitive.
    if (t.size() == 45 && t.substr(0, 9) == "urn:uuid:") t.remove_prefix(9);
    if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
    std::string digits;
    if (t.size() == 36) {
        for (std::size_t i = 0; i < t.size(); ++i) {
            bool dash_pos = i == 8 || i == 13 || i == 18 || i == 23;
            if (dash_pos != (t[i] == '-')) return std::nullopt;
            if (!dash_pos) digits.push_back(t[i]);
        }
    } else if (t.size() == 32) {
        digits.assign(t);
    } else {
        return std::nullopt;
    }
    std::array<std::uint8_t, 16> b{};
    for (std::size_t i = 0; i < 16; ++i) {
        int hi = hex_value(digits[2 * i]);
        int lo = hex_value(digits[2 * i + 1]);
        // Any non-hex character rejects the text, including a hyphen in the 32-digit form.
        if (hi < 0 || lo < 0) return std::nullopt;
        b[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return Uuid(b);
}

std::string Uuid::to_string() const {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(kHex[bytes_[i] >> 4]);
        out.push_back(kHex[bytes_[i] & 0x0F]);
    }
    return out;
}

bool Uuid::is_nil() const {
    for (auto v : bytes_)
        if (v != 0) return false;
    return true;
}

}  // namespace palvoria
