/*
 * Reads minisign public keys and signature files with libsodium and checks a detached Ed25519
 * signature over given data. Files are split into lines, and the base64 lines are decoded and
 * checked against fixed layouts: a two-byte algorithm tag, an eight-byte key id and a 32-byte key
 * or 64-byte signature. verify compares key ids, checks the signature over the data or its 64-byte
 * BLAKE2b hash, then checks the global signature over the signature plus trusted comment. Callers
 * with base64-wrapped file text decode it once more first.
 */
#include "updater/minisign.h"

#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <sodium.h>

namespace palvoria::updater {
namespace {

// Only these prefixes are checked; the untrusted comment's text is never used, and the trusted one
// is kept for the global signature.
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

AppError malformed(std::string_view what) {
    return AppError::Other(fmt::format("hibás minisign adat: {}", what));
}

// Lines without their terminators; a trailing "\r" is dropped as minisign does.
std::vector<std::string_view> lines_of(std::string_view text) {
    // "a\r\nb" gives "a" and "b"; a final newline adds no empty line because the loop ends once
    // text is empty, but blank lines in between are kept.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

// sodium_init returns 0 the first time and 1 when already set up, so repeated calls are fine and
// only a negative result fails.
bool ensure_sodium() { return sodium_init() >= 0; }

}  // namespace

// Bytes are printed last to first as two uppercase hex digits each, so stored bytes 01 02 … 08
// print as "0807060504030201".
std::string key_id_text(const MinisignKeyId& id) {
    // minisign stores the id little-endian and prints it as a 64-bit number.
    std::string out;
    for (auto it = id.rbegin(); it != id.rend(); ++it) out += fmt::format("{:02X}", *it);
    return out;
}

Result<std::string> decode_base64(std::string_view text) {
    if (!ensure_sodium()) return AppError::Other("a libsodium nem indult el");
    // Each four base64 characters give at most three bytes, plus three spare for a partial group:
    // 88 characters get a 69-byte buffer, later cut to the decoded length.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // With no characters to ignore, stopping anywhere before the end of the text means leftover
    // characters, such as a space or newline, and is refused.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return malformed("érvénytelen base64");
    }
    out.resize(length);
    return out;
}

Result<MinisignPublicKey> parse_public_key_file(std::string_view file_text) {
    auto lines = lines_of(file_text);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    // Trailing blank lines were dropped, so a final newline is fine; exactly a comment line and a
    // key line must remain.
    if (lines.size() != 2 || lines[0].substr(0, kUntrustedPrefix.size()) != kUntrustedPrefix)
        return malformed("a nyilvános kulcs nem megjegyzés- és kulcssorból áll");
    PALVORIA_TRY(auto raw, decode_base64(lines[1]));
    // 42 bytes: the "Ed" tag, the eight-byte key id, the 32-byte key.
    if (raw.size() != 2 + 8 + 32 || raw.compare(0, 2, "Ed") != 0)
        return malformed("ismeretlen nyilvános kulcs formátum");
    MinisignPublicKey key;
    std::memcpy(key.key_id.data(), raw.data() + 2, 8);
    std::memcpy(key.key.data(), raw.data() + 10, 32);
    return key;
}

// The setting is the whole key file in base64, so it is decoded to file text and the key line
// inside is decoded again.
Result<MinisignPublicKey> parse_public_key_setting(std::string_view base64_text) {
    PALVORIA_TRY(auto file_text, decode_base64(base64_text));
    return parse_public_key_file(file_text);
}

Result<MinisignSignature> parse_signature_file(std::string_view file_text) {
    auto lines = lines_of(file_text);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    // Four lines in order: untrusted comment, signature, trusted comment, global signature.
    if (lines.size() != 4 || lines[0].substr(0, kUntrustedPrefix.size()) != kUntrustedPrefix ||
        lines[2].substr(0, kTrustedPrefix.size()) != kTrustedPrefix) {
        return malformed("az aláírásfájl szerkezete hibás");
    }
    MinisignSignature sig;
    PALVORIA_TRY(auto raw, decode_base64(lines[1]));
    // 74 bytes: two-byte tag, eight-byte key id, 64-byte signature.
    if (raw.size() != 2 + 8 + 64) return malformed("az aláírás hossza hibás");
    // "Ed" signs the data itself; "ED" signs its BLAKE2b hash, which verify computes below.
    if (raw.compare(0, 2, "Ed") == 0) {
        sig.algorithm = MinisignAlgorithm::Legacy;
    } else if (raw.compare(0, 2, "ED") == 0) {
        sig.algorithm = MinisignAlgorithm::Prehashed;
    } else {
        return malformed("ismeretlen aláírási algoritmus");
    }
    std::memcpy(sig.key_id.data(), raw.data() + 2, 8);
    std::memcpy(sig.signature.data(), raw.data() + 10, 64);
    sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    PALVORIA_TRY(auto global, decode_base64(lines[3]));
    if (global.size() != 64) return malformed("a globális aláírás hossza hibás");
    std::memcpy(sig.global_signature.data(), global.data(), 64);
    return sig;
}

Result<void> verify(const MinisignPublicKey& key, const MinisignSignature& sig, std::string_view data) {
    if (!ensure_sodium()) return AppError::Other("a libsodium nem indult el");
    // Compared first so a file from another key gets a message naming both ids rather than a bare
    // signature failure.
    if (sig.key_id != key.key_id) {
        return AppError::Other(fmt::format("a frissítést más kulccsal írták alá (kulcsazonosító: {}, várt: {})",
                                           key_id_text(sig.key_id), key_id_text(key.key_id)));
    }

    int rc = 0;
    if (sig.algorithm == MinisignAlgorithm::Prehashed) {
        std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
        // Ties the digest length to 64 bytes, the size of the prehashed digest verified in this
        // branch.
        static_assert(crypto_generichash_BYTES_MAX == 64);
        if (crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(data.data()),
                               data.size(), nullptr, 0) != 0) {
            return AppError::Other("a frissítési csomag ellenőrzőösszege nem számolható");
        }
        rc = crypto_sign_verify_detached(sig.signature.data(), digest.data(), digest.size(), key.key.data());
    } else {
        rc = crypto_sign_verify_detached(sig.signature.data(), reinterpret_cast<const unsigned char*>(data.data()),
                                         data.size(), key.key.data());
    }
    if (rc != 0) return AppError::Other("a frissítési csomag aláírása érvénytelen");

    // The global signature covers the 64 raw signature bytes followed by the trusted comment, so
    // altering the comment fails here even when the data signature holds.
    std::string global_message(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
    global_message += sig.trusted_comment;
    if (crypto_sign_verify_detached(sig.global_signature.data(),
                                    reinterpret_cast<const unsigned char*>(global_message.data()),
                                    global_message.size(), key.key.data()) != 0) {
        return AppError::Other("a frissítés aláírásának hitelesített megjegyzése érvénytelen");
    }
    return ok();
}

// Takes a manifest "signature" value, the base64 of a whole signature file, and decodes it to file
// text before parsing.
Result<void> verify_manifest_signature(const MinisignPublicKey& key, std::string_view signature_base64,
                                       std::string_view data) {
    PALVORIA_TRY(auto file_text, decode_base64(signature_base64));
    PALVORIA_TRY(auto sig, parse_signature_file(file_text));
    return verify(key, sig, data);
}

}  // namespace palvoria::updater
