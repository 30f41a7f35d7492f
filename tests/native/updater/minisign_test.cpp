/*
 * Tests minisign key and signature parsing and verification, using a test helper key pair that
 * signs files in both the prehashed and the legacy form. The MinisignVerify fixture writes a
 * package of about 100 KB before each test. verify_manifest_signature must accept the base64 of
 * the signature file for exactly those bytes. It must reject changed data, another key's
 * signature, a relabelled key id, a swapped algorithm and an edited trusted comment, each with its
 * own message. The parse tests feed truncated or altered key and signature files, and the last
 * test checks that the built-in key parses and names its own key id.
 */
#include "updater/minisign.h"

#include <gtest/gtest.h>

#include "support/minisign_tool.h"
#include "updater/settings.h"

namespace palvoria::updater {
namespace {

using testing::MinisignKeyPair;
using testing::ScratchDir;
using testing::to_base64;
using testing::write_file;

// Replaces line `index` (0-based) of a signature file.
std::string with_line(const std::string& file, std::size_t index, const std::string& replacement) {
    // Splits on '\n' and keeps a last piece that has no newline. A trailing newline adds no empty
    // line, because the loop ends once start reaches the size. For "a\nb\n" and index 1 set to
    // "c", the result is "a\nc\n". lines.at throws if the file has fewer lines than index + 1.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < file.size()) {
        auto nl = file.find('\n', start);
        lines.push_back(file.substr(start, nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    lines.at(index) = replacement;
    std::string out;
    // Every line is written back with '\n', so a file without a final newline gains one.
    for (const auto& l : lines) out += l + "\n";
    return out;
}

class MinisignVerify : public ::testing::Test {
protected:
    // The package must exist before any test signs it. A key that fails to parse would make every
    // later value() call throw, so the key is checked here.
    void SetUp() override {
        write_file(package_, data_);
        ASSERT_TRUE(parsed_key(keys_));
    }
    Result<MinisignPublicKey> parsed_key(const MinisignKeyPair& k) { return parse_public_key_setting(k.public_key_setting()); }

    ScratchDir dir_;
    MinisignKeyPair keys_{dir_.path()};
    // A second, independent pair in the same scratch directory, used to produce foreign
    // signatures.
    MinisignKeyPair other_keys_{dir_.path()};
    std::filesystem::path package_ = dir_.path() / "palvoria-admin";
    // The literal is split after "\x7f" because E is a hex digit and would otherwise be taken into
    // the escape. The length 16 keeps the 0x7f byte and the first 15 characters of the text.
    std::string data_ = std::string("\x7f" "ELF new program ", 16) + std::string(100000, 'x');
};

TEST_F(MinisignVerify, ValidSignaturesOfBothFormsVerify) {
    auto key = parsed_key(keys_).value();
    for (bool legacy : {false, true}) {
        // The third argument becomes the trusted comment, which parse_signature_file must return
        // unchanged.
        const auto sig_file = keys_.sign(package_, legacy, "palvoria-admin 1.2.1");
        auto sig = parse_signature_file(sig_file);
        ASSERT_TRUE(sig) << error_message(sig.error());
        EXPECT_EQ(sig->algorithm, legacy ? MinisignAlgorithm::Legacy : MinisignAlgorithm::Prehashed);
        EXPECT_EQ(sig->trusted_comment, "palvoria-admin 1.2.1");
        EXPECT_EQ(sig->key_id, key.key_id);
        // The signature goes in as base64 of the whole file, the same form the manifest's
        // signature member carries.
        auto ok = verify_manifest_signature(key, to_base64(sig_file), data_);
        EXPECT_TRUE(ok) << (legacy ? "Ed: " : "ED: ") << error_message(ok.error());
    }
}

TEST_F(MinisignVerify, TamperingIsDetected) {
    auto key = parsed_key(keys_).value();
    auto other_key = parsed_key(other_keys_).value();
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "Ed" : "ED");
        const auto sig_file = keys_.sign(package_, legacy);
        const auto foreign_sig_file = other_keys_.sign(package_, legacy);

        std::string flipped = data_;
        // Flips the lowest bit of the byte at index size/2, so the length is unchanged and only
        // content differs.
        flipped[flipped.size() / 2] ^= 0x01;
        auto r = verify_manifest_signature(key, to_base64(sig_file), flipped);
        ASSERT_FALSE(r);
        EXPECT_EQ(error_message(r.error()), "a frissítési csomag aláírása érvénytelen");

        // One appended byte must also fail, so trailing data after the signed bytes is not
        // ignored.
        r = verify_manifest_signature(key, to_base64(sig_file), data_ + "x");
        ASSERT_FALSE(r);
        EXPECT_EQ(error_message(r.error()), "a frissítési csomag aláírása érvénytelen");

        // Signed by another key: refused on its key id before any signature math.
        r = verify_manifest_signature(key, to_base64(foreign_sig_file), data_);
        ASSERT_FALSE(r);
        EXPECT_EQ(error_message(r.error()),
                  "a frissítést más kulccsal írták alá (kulcsazonosító: " + key_id_text(other_key.key_id) +
                      ", várt: " + key_id_text(key.key_id) + ")");

        // Another key's signature relabelled with our key id still fails.
        auto forged = parse_signature_file(foreign_sig_file).value();
        forged.key_id = key.key_id;
        // Calls verify on the parsed signature directly, which skips the key-id comparison, so
        // only the signature check itself can refuse it.
        r = verify(key, forged, data_);
        ASSERT_FALSE(r);
        EXPECT_EQ(error_message(r.error()), "a frissítési csomag aláírása érvénytelen");

        // An edited trusted comment breaks the global signature.
        const auto edited = with_line(sig_file, 2, "trusted comment: timestamp:0\tfile:evil");
        r = verify_manifest_signature(key, to_base64(edited), data_);
        ASSERT_FALSE(r);
        EXPECT_EQ(error_message(r.error()), "a frissítés aláírásának hitelesített megjegyzése érvénytelen");

        // The untrusted comment is not covered by anything.
        const auto relabelled = with_line(sig_file, 0, "untrusted comment: anything at all");
        EXPECT_TRUE(verify_manifest_signature(key, to_base64(relabelled), data_));
    }
}

TEST_F(MinisignVerify, AlgorithmSwapIsRefused) {
    // A legacy signature presented as prehashed (and back) must not verify.
    auto key = parsed_key(keys_).value();
    for (bool legacy : {false, true}) {
        auto sig = parse_signature_file(keys_.sign(package_, legacy)).value();
        // Only the algorithm field is flipped, and the signature bytes are left alone.
        // Verification must follow the stated algorithm, so both directions fail.
        sig.algorithm = legacy ? MinisignAlgorithm::Prehashed : MinisignAlgorithm::Legacy;
        EXPECT_FALSE(verify(key, sig, data_));
    }
}

TEST(MinisignParse, RefusesMalformedInput) {
    ScratchDir dir;
    MinisignKeyPair keys(dir.path());
    const auto pub = keys.public_key_file();
    ASSERT_TRUE(parse_public_key_file(pub));
    ASSERT_TRUE(parse_public_key_setting(to_base64(pub)));

    // The key line plus its trailing newline, so the bad variants below differ from a valid file
    // in one point only.
    const auto key_line = pub.substr(pub.find('\n') + 1);
    for (const std::string& bad : std::vector<std::string>{
             std::string(),
             key_line,                                              // no comment line
             "untrusted comment: x\n" + key_line + "extra\n",       // a third line
             std::string("untrusted comment: x\nRWQ=\n"),            // too short
             "untrusted comment: x\n" + key_line.substr(1),         // not base64 any more
             "comment: x\n" + key_line,
         }) {
        EXPECT_FALSE(parse_public_key_file(bad)) << bad;
    }
    // The setting expects base64 of the file, so the raw file text is refused, and so is valid
    // base64 with a stray '!' added.
    EXPECT_FALSE(parse_public_key_setting(pub));  // the file itself, not its base64
    EXPECT_FALSE(parse_public_key_setting(to_base64(pub) + "!"));

    write_file(dir.path() / "f", "data");
    const auto sig = keys.sign(dir.path() / "f", false);
    ASSERT_TRUE(parse_signature_file(sig));
    // Each altered signature file must fail to parse: a trusted line labelled untrusted, a short
    // global signature, a signature line starting with Xx instead of a known algorithm tag, and a
    // file cut before its trusted comment.
    EXPECT_FALSE(parse_signature_file(with_line(sig, 2, "untrusted comment: not trusted")));
    EXPECT_FALSE(parse_signature_file(with_line(sig, 3, "AAAA")));
    EXPECT_FALSE(parse_signature_file(with_line(sig, 1, to_base64(std::string("Xx") + std::string(72, 'a')))));
    EXPECT_FALSE(parse_signature_file(sig.substr(0, sig.find("trusted comment"))));
    // Undecodable base64 fails with ErrorKind::Other rather than UnexpectedResponse.
    auto garbage = verify_manifest_signature(parse_public_key_file(pub).value(), "not base64!", "data");
    ASSERT_FALSE(garbage);
    EXPECT_EQ(garbage.error().kind(), ErrorKind::Other);
}

TEST(MinisignParse, TheBuiltInKeyIsARealMinisignKey) {
    auto settings = UpdaterSettings::from_section(built_in_updater_section()).value();
    auto key = parse_public_key_setting(settings.pubkey);
    ASSERT_TRUE(key) << error_message(key.error());
    // The comment line minisign writes names the same key id as the key line.
    auto file = decode_base64(settings.pubkey).value();
    EXPECT_NE(file.find("minisign public key " + key_id_text(key->key_id)), std::string::npos) << file;
}

}  // namespace
}  // namespace palvoria::updater
