/*
 * Checks siphash against known SipHash-2-4 outputs and against libsodium's crypto_shorthash. It
 * also checks siphash13 on fixed inputs and pins migration_checksum, so that a change to the name,
 * version or SQL text changes the result. The two helpers adapt the data: le64 reads libsodium's
 * byte arrays as little-endian 64-bit words, and counting_bytes builds messages whose byte i has
 * the value i.
 */
#include "db/siphash.h"

#include <sodium.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "db/migrate.h"

namespace palvoria {
namespace {

// Assembles eight bytes with p[0] as the least significant, so the bytes 00 01 … 07 give
// 0x0706050403020100, the same form k0 takes in the vector test.
std::uint64_t le64(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Byte i holds the low eight bits of i; the tests use n of at most 64, so no value repeats.
std::string counting_bytes(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(i));
    return s;
}

// Key 00 01 … 0f, message 00 01 … (n-1): the reference vectors of SipHash-2-4.
TEST(SipHash, PublishedTwoFourVectors) {
    const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
    const std::pair<std::size_t, std::uint64_t> vectors[] = {
        {0, 0x726fdb47dd0e0e31ULL},
        {1, 0x74f839c593dc67fdULL},
        {2, 0x0d6c8009d9a94f5aULL},
        {3, 0x85676696d7fb7e2dULL},
        {15, 0xa129ca6149be45e5ULL},
    };
    for (const auto& [n, expected] : vectors) {
        // The first two arguments are the round counts, 2 and 4 here; the failing length is
        // streamed so the broken vector is named.
        EXPECT_EQ(siphash(2, 4, k0, k1, counting_bytes(n)), expected) << n;
    }
}

// libsodium's crypto_shorthash is SipHash-2-4: agree on every length up to
// several blocks, with random keys.
TEST(SipHash, AgreesWithLibsodiumOnTwoFour) {
    ASSERT_GE(sodium_init(), 0);
    // A fixed seed gives the same keys and messages on every run, so a failure reproduces.
    std::mt19937_64 rng(7);
    // Lengths 0 to 69 hit every remainder modulo 8 and several full 8-byte blocks, so each tail
    // length is exercised.
    for (std::size_t n = 0; n < 70; ++n) {
        unsigned char key[crypto_shorthash_KEYBYTES];
        for (auto& b : key) b = static_cast<unsigned char>(rng());
        std::string msg;
        for (std::size_t i = 0; i < n; ++i) msg.push_back(static_cast<char>(rng()));
        unsigned char out[crypto_shorthash_BYTES];
        crypto_shorthash(out, reinterpret_cast<const unsigned char*>(msg.data()), msg.size(), key);
        // The 16-byte key splits into two little-endian words, and the 8-byte output is read the
        // same way before comparing.
        EXPECT_EQ(siphash(2, 4, le64(key), le64(key + 8), msg), le64(out)) << n;
    }
}

// SipHash-1-3 with the zero key, as computed independently (CPython's bytes
// hash with PYTHONHASHSEED=0).
TEST(SipHash, OneThreeWithZeroKey) {
    EXPECT_EQ(siphash13(0, 0, "a"), 4644417185603328019ULL);
    EXPECT_EQ(siphash13(0, 0, "abcdefgh12345"), 15412854867247066816ULL);
    EXPECT_EQ(siphash13(0, 0, counting_bytes(15)), 17514137373579004394ULL);
    EXPECT_EQ(siphash13(0, 0, counting_bytes(64)), 8493894268803903686ULL);
}

TEST(MigrationChecksum, CoversNameVersionAndEveryByteOfTheSql) {
    // The fixed value pins the exact result. Each inequality below changes one input: a trailing
    // space in the SQL, the version, or one character dropped from the name.
    EXPECT_EQ(migration_checksum("profiles", 1, "CREATE"), 5718067414038149186ULL);
    auto base = migration_checksum("profiles", 1, "CREATE TABLE t (a);");
    EXPECT_NE(migration_checksum("profiles", 1, "CREATE TABLE t (a); "), base);
    EXPECT_NE(migration_checksum("profiles", 2, "CREATE TABLE t (a);"), base);
    EXPECT_NE(migration_checksum("profile", 1, "CREATE TABLE t (a);"), base);
}

}  // namespace
}  // namespace palvoria
