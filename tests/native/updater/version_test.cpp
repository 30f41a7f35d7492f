/*
 * Checks which strings `SemVer::parse` accepts, and that `is_newer` and `compare` follow
 * semantic-version precedence, including prereleases and build metadata.
 */
#include "updater/version.h"

#include <gtest/gtest.h>

namespace palvoria::updater {
namespace {

// Records a failed expectation on unparsable text but returns a default `SemVer`, so the calling
// test keeps running.
SemVer v(std::string_view text) {
    auto parsed = SemVer::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(SemVer{});
}

TEST(SemVerParse, AcceptsAndRefuses) {
    struct Case {
        std::string_view text;
        bool valid;
    };
    // Refusals cover wrong component counts, a "v" prefix, leading zeros in numeric identifiers,
    // empty prerelease or build parts, an empty identifier, surrounding spaces, and a 20-digit
    // number (about 1e20) that exceeds the 64-bit maximum of about 1.8e19.
    const Case cases[] = {
        {"1.2.0", true},          {"0.0.0", true},           {"10.20.30", true},
        {"1.2.1-rc.1", true},     {"1.2.1-alpha-2.x", true}, {"1.2.1+build.7", true},
        {"1.2.1-rc.1+sha.5", true},
        {"", false},              {"1.2", false},            {"1.2.0.0", false},
        {"v1.2.0", false},        {"01.2.0", false},         {"1.02.0", false},
        {"1.2.0-", false},        {"1.2.0-rc..1", false},    {"1.2.0-01", false},
        {"1.2.0+", false},        {"1.2.0 ", false},         {" 1.2.0", false},
        {"1.-2.0", false},        {"1.2.x", false},          {"99999999999999999999.0.0", false},
    };
    for (const auto& c : cases) EXPECT_EQ(SemVer::parse(c.text).has_value(), c.valid) << c.text;
}

TEST(SemVerOrder, OnlyStrictlyNewerVersionsAreOfferedFrom120) {
    const auto current = v("1.2.0");
    struct Case {
        std::string_view candidate;
        bool offered;
    };
    // A prerelease of a higher version (1.3.0-beta.1) is offered, while 1.2.0-rc.1 ranks below
    // 1.2.0.
    const Case cases[] = {
        {"1.2.1", true},  {"1.10.0", true}, {"2.0.0", true},       {"1.3.0-beta.1", true},
        {"1.1.9", false}, {"1.2.0", false}, {"1.2.0+rebuild", false}, {"1.2.0-rc.1", false},
        {"0.9.99", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_newer(v(c.candidate), current), c.offered) << c.candidate;
}

TEST(SemVerOrder, FollowsPrecedenceChain) {
    // Each is strictly lower than the next.
    const std::string_view chain[] = {"1.0.0-alpha",      "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                                      "1.0.0-beta.2",     "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                                      "1.0.1",            "1.9.0",         "1.10.0",           "2.0.0"};
    for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
        EXPECT_EQ(compare(v(chain[i]), v(chain[i + 1])), std::strong_ordering::less) << chain[i] << " < " << chain[i + 1];
        EXPECT_EQ(compare(v(chain[i + 1]), v(chain[i])), std::strong_ordering::greater) << chain[i + 1] << " > " << chain[i];
    }
    // Build metadata is ignored for precedence.
    EXPECT_EQ(compare(v("1.0.0+a"), v("1.0.0+b")), std::strong_ordering::equal);
}

}  // namespace
}  // namespace palvoria::updater
