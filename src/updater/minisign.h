#pragma once
// minisign signatures, checked with libsodium (Ed25519, BLAKE2b-512).
//
// Public-key file:  "untrusted comment: …\n" + base64("Ed" | key id[8] | key[32])
// Signature file:   "untrusted comment: …\n" + base64(alg[2] | key id[8] | sig[64])
//                   "trusted comment: <text>\n" + base64(global sig[64])
// alg "Ed" signs the bytes themselves, "ED" their BLAKE2b-512 hash; the global
// signature covers sig[64] followed by the trusted comment text.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace palvoria::updater {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
    MinisignKeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

enum class MinisignAlgorithm { Legacy /* "Ed" */, Prehashed /* "ED" */ };

struct MinisignSignature {
    MinisignAlgorithm algorithm = MinisignAlgorithm::Prehashed;
    MinisignKeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// The key id as minisign prints it (16 upper-case hex digits).
std::string key_id_text(const MinisignKeyId& id);

// Strict base64 (standard alphabet, padding required); nothing else is accepted.
Result<std::string> decode_base64(std::string_view text);

// The text of a public-key file (comment line and key line).
Result<MinisignPublicKey> parse_public_key_file(std::string_view file_text);
// The updater setting: base64 of the public-key file.
Result<MinisignPublicKey> parse_public_key_setting(std::string_view base64_text);

// The text of a .minisig file.
Result<MinisignSignature> parse_signature_file(std::string_view file_text);

// Checks the key id, the signature over `data` and the global signature over
// the trusted comment. Any failure is Other with a Hungarian text saying which.
Result<void> verify(const MinisignPublicKey& key, const MinisignSignature& sig, std::string_view data);

// The manifest's `signature` member (base64 of the .minisig file) against `data`.
Result<void> verify_manifest_signature(const MinisignPublicKey& key, std::string_view signature_base64,
                                       std::string_view data);

}  // namespace palvoria::updater
