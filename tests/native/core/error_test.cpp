/*
 * Checks the AppError table: each ErrorKind's variant name, code and payload kind, and the message
 * and detail built from a payload. A code is the variant name with its first letter lowered,
 * except for five kinds with fixed codes; all 88 codes are distinct and 42 kinds carry a payload.
 * Further tests fix how a chain of wrapped error objects is flattened to text, which errors expose
 * a source, the debug form, and UUID parsing and formatting.
 */
#include "core/error.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>

namespace palvoria {
namespace {

// The loop walks every index below kErrorKindCount, so a kind added without a code, or with a
// duplicate code, fails here; for example InsecureUrl at index 0 must have the code insecureUrl.
TEST(AppErrorTable, CodesFollowTheNamingRuleWithFiveExceptions) {
    const std::map<std::string_view, std::string_view> exceptions{
        {"Keyring", "keyringError"}, {"Sqlite", "databaseError"}, {"Migration", "migrationError"},
        {"Json", "processingError"}, {"Other", "internalError"}};
    std::set<std::string_view> codes;
    std::size_t with_payload = 0;
    for (std::size_t i = 0; i < kErrorKindCount; ++i) {
        auto k = static_cast<ErrorKind>(i);
        std::string name(error_variant_name(k));
        auto it = exceptions.find(name);
        if (it != exceptions.end()) {
            EXPECT_EQ(error_code(k), it->second);
        } else {
            // Only the first character is lowered, cast through unsigned char because tolower on a
            // negative char is undefined.
            name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
            EXPECT_EQ(error_code(k), name);
        }
        codes.insert(error_code(k));
        if (error_payload_kind(k) != PayloadKind::None) ++with_payload;
    }
    EXPECT_EQ(kErrorKindCount, 88u);
    EXPECT_EQ(codes.size(), 88u);
    EXPECT_EQ(with_payload, 42u);
    EXPECT_EQ(error_variant_name(static_cast<ErrorKind>(0)), "InsecureUrl");
    EXPECT_EQ(error_variant_name(static_cast<ErrorKind>(87)), "Other");
}

TEST(AppErrorTable, MessagesAndDetails) {
    struct Case {
        AppError error;
        std::string code;
        std::string message;
        std::optional<std::string> detail;
    };
    // The UUID is parsed from upper case, and the expected texts show it written back in lower
    // case.
    auto id = *Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E");
    // The detail is the payload text alone and the message adds a fixed prefix. A Sqlite error's
    // detail keeps only the outer object's text, not its cause, and EmptyAddress has no detail.
    const Case cases[] = {
        {AppError::UnsupportedServer("7.0.5", "11.0.0"), "unsupportedServer",
         "nem támogatott szerver verzió: 7.0.5 (minimum: 11.0.0)", "7.0.5 (minimum: 11.0.0)"},
        {AppError::ProfileNotFound(id), "profileNotFound",
         "nincs ilyen profil: 0f8fad5b-d9cb-469f-a165-70867728950e",
         "0f8fad5b-d9cb-469f-a165-70867728950e"},
        {AppError::GroupNameHasDisallowedCharacter("/"), "groupNameHasDisallowedCharacter",
         "a csoport neve nem tartalmazhat ilyen karaktert: /", "/"},
        {AppError::EmptyAddress(), "emptyAddress", "üres cím", std::nullopt},
        {AppError::Other("poisoned lock: another task failed inside"), "internalError",
         "poisoned lock: another task failed inside", "poisoned lock: another task failed inside"},
        {AppError::Sqlite(make_error_object("disk I/O error", make_error_object("cause"))),
         "databaseError", "adatbázis hiba: disk I/O error", "disk I/O error"},
        // A payload holding "{}" is inserted as it is, never treated as a template.
        {AppError::InvalidUrl("a{}b"), "invalidUrl", "érvénytelen szerver cím: a{}b", "a{}b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(error_code(c.error), c.code);
        EXPECT_EQ(error_message(c.error), c.message);
        EXPECT_EQ(error_detail(c.error), c.detail);
    }
}

// The chain is built from the last text backwards, so the first text ends up at the head and each
// later text is the source of the one before; {"A","B"} gives A with source B.
ErrorObjectPtr chain(std::initializer_list<std::string> texts) {
    ErrorObjectPtr head;
    std::vector<std::string> v(texts);
    for (auto it = v.rbegin(); it != v.rend(); ++it) head = make_error_object(*it, head);
    return head;
}

TEST(ErrorChainText, ComparesWithTheLastKeptTextOnly) {
    struct Case {
        std::initializer_list<std::string> texts;
        std::string expected;
    };
    // Each text is compared only with the last kept text. It is dropped when empty or already
    // repeated there, as B after B or B after A: B. The x after B is kept even though A (x) holds
    // it, because earlier texts are not looked at.
    const Case cases[] = {
        {{"A", "B", "B"}, "A: B"},
        {{"A: B", "B"}, "A: B"},
        {{"A", "", "C"}, "A: C"},
        {{"A (x)", "B", "x"}, "A (x): B: x"},
        {{"alone"}, "alone"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_chain_text(*chain(c.texts)), c.expected);
    }
    // Network's message and detail both use the flattened chain text.
    auto net = AppError::Network(chain({"A", "B", "B"}));
    EXPECT_EQ(error_message(net), "a szerver nem érhető el: A: B");
    EXPECT_EQ(error_detail(net), "A: B");
}

// Only variants that wrap an error object return it as source, here the same pointer that went in.
// Payloads are escaped in the debug form, and a kind without payload prints just its name.
TEST(AppErrorSource, OnlyWrappedObjectsHaveOne) {
    auto inner = make_error_object("io");
    EXPECT_EQ(error_source(AppError::Keyring(inner)), inner);
    EXPECT_EQ(error_source(AppError::InvalidUrl("x")), nullptr);
    EXPECT_EQ(error_debug(AppError::InvalidUrl("say \"hi\"")), "InvalidUrl(\"say \\\"hi\\\"\")");
    EXPECT_EQ(error_debug(AppError::EmptyAddress()), "EmptyAddress");
}

// Parsing refuses text of the wrong length and hyphens in the wrong places. A random_v4 id has 36
// characters, with version digit 4 at index 14.
TEST(UuidText, ParsesAndFormats) {
    EXPECT_FALSE(Uuid::parse("not-a-uuid"));
    EXPECT_FALSE(Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950"));
    EXPECT_FALSE(Uuid::parse("0f8fad5bd-9cb-469f-a165-70867728950e"));
    auto id = Uuid::random_v4();
    EXPECT_EQ(id.to_string().size(), 36u);
    EXPECT_EQ(id.to_string()[14], '4');
    EXPECT_EQ(Uuid::parse(id.to_string()), id);
    EXPECT_EQ(Uuid::nil().to_string(), "00000000-0000-0000-0000-000000000000");
}

}  // namespace
}  // namespace palvoria
