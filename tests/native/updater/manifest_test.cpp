/*
 * Tests the manifest parser and the built-in updater settings. A well-formed manifest must come
 * back with every typed member filled and with the raw JSON kept in source key order. Optional
 * members may be missing, null or, for notes_i18n and unknown keys, of any type. Every malformed
 * body must fail as ErrorKind::UnexpectedResponse, with a message that contains a fragment naming
 * the offending part. Separate cases cover the RFC 3339 date-time check and what
 * UpdaterSettings::from_section accepts from the built-in section.
 */
#include "updater/manifest.h"

#include <gtest/gtest.h>

#include "updater/settings.h"

namespace palvoria::updater {
namespace {

TEST(Manifest, ReadsEveryMemberAndKeepsTheRawJson) {
    // The pub_date has a fractional second and a numeric offset, and notes_i18n has no typed
    // field, so it can only be reached through raw.
    const std::string body = R"({
      "version": "1.2.1",
      "notes": "- Gyorsabb\n- **Javítások**",
      "pub_date": "2025-05-01T10:00:00.5+02:00",
      "notes_i18n": {"hu": "Magyar", "en": "English"},
      "platforms": {
        "linux-x86_64": {"url": "https://example.org/pkg", "signature": "c2ln"},
        "windows-x86_64": {"url": "https://example.org/pkg.exe", "signature": "d2lu"}
      }
    })";
    auto m = parse_manifest(body);
    ASSERT_TRUE(m) << error_message(m.error());
    EXPECT_EQ(m->version_text, "1.2.1");
    // version_text is also parsed into numeric parts: for "1.2.1" the third part, patch, is 1.
    EXPECT_EQ(m->version.patch, 1u);
    EXPECT_EQ(m->notes, "- Gyorsabb\n- **Javítások**");
    EXPECT_EQ(m->pub_date, "2025-05-01T10:00:00.5+02:00");
    ASSERT_EQ(m->platforms.size(), 2u);
    EXPECT_EQ(m->platforms.at("linux-x86_64").url, "https://example.org/pkg");
    EXPECT_EQ(m->platforms.at("linux-x86_64").signature, "c2ln");
    // notes_i18n survives only inside raw, as a nested object indexed by language key.
    EXPECT_EQ(m->raw["notes_i18n"]["hu"], "Magyar");
    // Key order of the manifest survives into rawJson.
    EXPECT_EQ(m->raw.begin().key(), "version");
}

TEST(Manifest, OptionalMembersMayBeAbsentOrNull) {
    // Every body must parse and leave both notes and pub_date empty. The last two bodies show that
    // notes_i18n is not type-checked at all and that unknown members such as extra are ignored.
    for (std::string_view body : {
             R"({"version":"1.2.1","platforms":{}})",
             R"({"version":"1.2.1","notes":null,"pub_date":null,"platforms":{}})",
             // The page reads notes_i18n leniently; this side never rejects it.
             R"({"version":"1.2.1","notes_i18n":["x"],"platforms":{}})",
             R"({"version":"1.2.1","notes_i18n":42,"extra":{"a":1},"platforms":{}})",
         }) {
        auto m = parse_manifest(body);
        ASSERT_TRUE(m) << body << ": " << error_message(m.error());
        EXPECT_FALSE(m->notes.has_value());
        EXPECT_FALSE(m->pub_date.has_value());
    }
}

TEST(Manifest, RefusesMalformedManifests) {
    struct Case {
        std::string_view body;
        std::string_view mentions;
    };
    // Each case pairs a body with a fragment the error message must contain. The cases cover text
    // that is not JSON, a root that is not an object, a missing, non-string or v-prefixed version,
    // duplicate keys at the top level and inside a platform entry, a wrongly typed notes, a date
    // without a time, month 13, and bad platforms entries, whose members are named by dotted path.
    const Case cases[] = {
        {"", "nem JSON"},
        {"{", "nem JSON"},
        {"[]", "nem objektum"},
        {R"({"platforms":{}})", "version"},
        {R"({"version":1.2,"platforms":{}})", "version"},
        {R"({"version":"v1.2.1","platforms":{}})", "v1.2.1"},
        {R"({"version":"1.2.1","version":"9.9.9","platforms":{}})", "ismétlődő kulcs: version"},
        {R"({"version":"1.2.1","platforms":{"linux-x86_64":{"url":"https://a","url":"https://b","signature":"s"}}})",
         "ismétlődő kulcs: url"},
        {R"({"version":"1.2.1","notes":["x"],"platforms":{}})", "notes"},
        {R"({"version":"1.2.1","pub_date":"2025-05-01","platforms":{}})", "2025-05-01"},
        {R"({"version":"1.2.1","pub_date":"2025-13-01T00:00:00Z","platforms":{}})", "dátum"},
        {R"({"version":"1.2.1"})", "platforms"},
        {R"({"version":"1.2.1","platforms":[]})", "platforms"},
        {R"({"version":"1.2.1","platforms":{"linux-x86_64":"https://a"}})", "linux-x86_64"},
        {R"({"version":"1.2.1","platforms":{"linux-x86_64":{"url":"https://a"}}})", "platforms.linux-x86_64.signature"},
        {R"({"version":"1.2.1","platforms":{"linux-x86_64":{"url":7,"signature":"s"}}})", "platforms.linux-x86_64.url"},
    };
    // Far deeper than any manifest, inside a member that is otherwise ignored.
    const std::string deep = R"({"version":"1.2.1","platforms":{},"x":)" + std::string(100000, '[') +
                             std::string(100000, ']') + "}";
    for (const auto& c : cases) {
        auto m = parse_manifest(c.body);
        ASSERT_FALSE(m) << c.body;
        EXPECT_EQ(m.error().kind(), ErrorKind::UnexpectedResponse) << c.body;
        EXPECT_NE(error_message(m.error()).find(c.mentions), std::string::npos)
            << c.body << " → " << error_message(m.error());
    }
    // The 100000 nested arrays sit in an ignored member, so parsing must stop on depth alone
    // rather than recurse. The message must stay under 400 characters, so it cannot echo the
    // input.
    auto m = parse_manifest(deep);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().kind(), ErrorKind::UnexpectedResponse);
    EXPECT_NE(error_message(m.error()).find("túl mély"), std::string::npos) << error_message(m.error());
    EXPECT_LT(error_message(m.error()).size(), 400u);
}

TEST(Manifest, DateTimeForms) {
    struct Case {
        std::string_view text;
        bool valid;
    };
    // The check accepts lowercase t and z, any number of fraction digits and a colon offset. It
    // rejects a space separator, a missing zone, a dot with no digits, hour 24, an offset without
    // a colon and trailing text.
    const Case cases[] = {
        {"2025-05-01T10:00:00Z", true},        {"2025-05-01t10:00:00z", true},
        {"2025-05-01T10:00:00.123456Z", true}, {"2025-05-01T10:00:00-05:30", true},
        {"2025-05-01 10:00:00Z", false},       {"2025-05-01T10:00:00", false},
        {"2025-05-01T10:00:00.Z", false},      {"2025-05-01T24:00:00Z", false},
        {"2025-05-01T10:00:00+0200", false},   {"2025-05-01T10:00:00Zjunk", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_rfc3339_date_time(c.text), c.valid) << c.text;
}

TEST(UpdaterSettings, BuiltInSectionNamesOneHttpsManifestAndAFullKey) {
    // The built-in section must give exactly one https endpoint ending in kManifestPathSuffix, and
    // a pubkey that is the base64 of a key file, 152 characters long.
    const Json section = built_in_updater_section();
    auto settings = UpdaterSettings::from_section(section);
    ASSERT_TRUE(settings) << error_message(settings.error());
    EXPECT_EQ(settings->endpoint.rfind("https://", 0), 0u);
    EXPECT_TRUE(settings->endpoint.ends_with(kManifestPathSuffix));
    EXPECT_EQ(settings->pubkey.size(), 152u);
    // installerArgs is read from the raw section, and from_section does not need to understand it.
    EXPECT_EQ(section["windows"]["installerArgs"], Json::array({"/VERYSILENT", "/NORESTART"}));

    // Copies of the section with a second endpoint added, or with pubkey removed, must both be
    // refused by from_section.
    Json two = section;
    two["endpoints"].push_back("https://other.example/palvoria-admin/latest.json");
    EXPECT_FALSE(UpdaterSettings::from_section(two));
    Json no_key = section;
    no_key.erase("pubkey");
    EXPECT_FALSE(UpdaterSettings::from_section(no_key));
}

}  // namespace
}  // namespace palvoria::updater
