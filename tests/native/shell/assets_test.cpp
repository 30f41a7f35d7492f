/*
 * Tests the embedded web asset layer. It covers turning request URIs into paths, looking paths up
 * with fallbacks in a sorted table of packed files, choosing content types, and completing a
 * Content-Security-Policy with a script-src that admits the bundled scripts by digest. A small
 * hand-made table drives the lookup and policy tests. The later tests check the table built into
 * the program: they unpack each file and recompute each script's digest with libsodium, and a
 * final test shows that a damaged stream is refused.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <array>

#include "shell/assets.h"

namespace palvoria {
namespace {

constexpr std::string_view kPolicy = "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'";

// Builds a CSP hash source in the form the policy is expected to list: SHA-256 of the bytes,
// base64 in the original padded variant, wrapped as 'sha256-...'. The test calls sodium_init
// before its first use.
std::string sha256_source(const std::string& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64) + "'";
}

// A hand-made table: the packed bytes are never read by the lookup.
const unsigned char kNone[1] = {0};
// Each row gives a path, its bytes, a packed size and a plain size. The rows are kept in ascending
// path order, like the built-in table checked below.
const EmbeddedFile kFiles[] = {
    {"/a/index.html", kNone, 1, 1}, {"/about.html", kNone, 1, 1},       {"/assets/x.js", kNone, 1, 1},
    {"/index.html", kNone, 1, 1},   {"/users.json", kNone, 1, 1},
};
// kHashes are shared by every page, while kPages adds inline hashes per page. /about.html gains
// 'sha256-PAGE', /index.html adds nothing, and an unlisted path such as /x gets only the shared
// hash.
const std::string_view kHashes[] = {"'sha256-AAAA'"};
const std::string_view kInline[] = {"'sha256-PAGE'"};
const PageHashes kPages[] = {{"/about.html", kInline}, {"/index.html", {}}};
const EmbeddedFiles kTable{kFiles, kHashes, kPages};

TEST(Assets, RequestPathDropsSchemeHostQueryAndFragment) {
    // The scheme and host are cut off, and the path ends at the first ? or #. A bare host gives an
    // empty path, not /.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"palvoria://localhost/index.html", "/index.html"},
        {"palvoria://localhost/users?tab=1#x", "/users"},
        {"palvoria://localhost", ""},
        {"palvoria://localhost?x", ""},
        {"palvoria://localhost/", "/"},
        {"/assets/x.js#frag", "/assets/x.js"},
    };
    for (auto [uri, path] : cases) EXPECT_EQ(request_path(uri), path) << uri;
}

TEST(Assets, LookupFallsBackToHtmlThenIndexThenTheStartPage) {
    // Lookup tries the exact path, then the path plus .html (/about), then the path plus
    // index.html (/a and /a/), and otherwise falls back to the start page /index.html. Matching is
    // case- and space-sensitive, so /ASSETS/X.JS and a trailing space fall through to the start
    // page.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", "/index.html"},          {"/", "/index.html"},
        {"/assets/x.js", "/assets/x.js"}, {"/about", "/about.html"},
        {"/a", "/a/index.html"},      {"/a/", "/a/index.html"},
        {"/users", "/index.html"},    {"/users/42", "/index.html"},
        {"/ASSETS/X.JS", "/index.html"}, {"/assets/x.js ", "/index.html"},
        {"/users.json", "/users.json"},
    };
    for (auto [path, expected] : cases) {
        const EmbeddedFile* f = lookup_asset(kTable, path);
        ASSERT_NE(f, nullptr) << path;
        EXPECT_EQ(f->path, expected) << path;
    }
}

TEST(Assets, ContentTypes) {
    EXPECT_EQ(content_type_for("/index.html"), "text/html");
    EXPECT_EQ(content_type_for("/assets/index-abc.js"), "text/javascript");
    EXPECT_EQ(content_type_for("/assets/index-abc.css"), "text/css");
    EXPECT_EQ(content_type_for("/assets/Inter-latin-x.woff2"), "font/woff2");
    EXPECT_EQ(content_type_for("/favicon.png"), "image/png");
    EXPECT_EQ(content_type_for("/unknown.bin"), "application/octet-stream");
}

TEST(Assets, PolicyGetsScriptSrcWithSelfAndTheHashes) {
    // With no script-src present, one is appended holding 'self', then the shared hashes, then the
    // page's own hashes.
    EXPECT_EQ(complete_csp(kPolicy, kTable, "/index.html"),
              "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
              "script-src 'self' 'sha256-AAAA'");
    EXPECT_EQ(complete_csp(kPolicy, kTable, "/about.html"),
              "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
              "script-src 'self' 'sha256-AAAA' 'sha256-PAGE'");
    // An existing script-src keeps its place and gains only what it lacks.
    EXPECT_EQ(complete_csp("script-src 'sha256-AAAA'; default-src 'none'", kTable, "/index.html"),
              "script-src 'sha256-AAAA' 'self'; default-src 'none'");
    // The empty directive between ;; is dropped and trailing space trimmed. A script-src that
    // already has 'self' only gains the missing hash.
    EXPECT_EQ(complete_csp("default-src 'self';; script-src 'self' ", kTable, "/x"),
              "default-src 'self'; script-src 'self' 'sha256-AAAA'");
}

// The table built into this program from the web build.
TEST(Assets, TheBuiltInTableIsConsistent) {
    const EmbeddedFiles files = embedded_web_files();
    ASSERT_FALSE(files.files.empty());
    // Strictly ascending, so no path appears twice.
    for (std::size_t i = 1; i < files.files.size(); ++i)
        EXPECT_LT(files.files[i - 1].path, files.files[i].path);
    const EmbeddedFile* start = lookup_asset(files, "/");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->path, "/index.html");
    // decompress gives no value for a stream it cannot unpack; the last test here shows this with
    // four junk bytes.
    auto page = decompress(*start);
    ASSERT_TRUE(page.has_value());
    EXPECT_NE(page->find("<html lang=\"en\">"), std::string::npos);
    EXPECT_NE(page->find("<div id=\"root\" data-brand=\"palvomark\"></div>"), std::string::npos);

    ASSERT_EQ(sodium_init() >= 0, true);
    std::size_t scripts = 0;
    for (const auto& f : files.files) {
        auto plain = decompress(f);
        ASSERT_TRUE(plain.has_value()) << f.path;
        // The unpacked length must equal the plain size recorded in the table.
        EXPECT_EQ(plain->size(), f.plain_size);
        if (!f.path.ends_with(".js")) continue;
        ++scripts;
        // The page names the script, and the policy admits it by its digest.
        EXPECT_NE(page->find(std::string(f.path)), std::string::npos) << f.path;
        std::string hash = sha256_source(*plain);
        EXPECT_NE(std::find(files.script_hashes.begin(), files.script_hashes.end(), hash),
                  files.script_hashes.end())
            << f.path;
        EXPECT_NE(complete_csp(kPolicy, files, "/index.html").find(hash), std::string::npos);
    }
    // Each script's hash was found in the list, and the counts are equal. So if the listed hashes
    // are distinct, there is exactly one per script and none extra.
    EXPECT_EQ(scripts, files.script_hashes.size());
}

TEST(Assets, DamagedStreamIsRefused) {
    const unsigned char junk[] = {1, 2, 3, 4};
    // Four junk bytes that claim to unpack to ten must give no value rather than partial text.
    EXPECT_FALSE(decompress(EmbeddedFile{"/x", junk, sizeof junk, 10}).has_value());
}

}  // namespace
}  // namespace palvoria
