// The pure rules of connecting: version reading, the server-info record and
// the sign-in reply rules.
#include <gtest/gtest.h>

#include "api/auth.h"
#include "api/server_info.h"
#include "core/command_error.h"

namespace palvoria {
namespace {

// Formats an error as its command code, followed by ": detail" only when a detail is present, e.g.
// "unsupportedServer: 10.0.9 (minimum: 11.0.0)".
std::string describe(const AppError& e) {
    auto c = to_command_error(e);
    return c.detail ? c.code + ": " + *c.detail : c.code;
}

TEST(ServerVersion, Table) {
    struct Case {
        std::string raw;
        std::string expected;
    };
    // Whitespace is trimmed, including non-breaking and other Unicode spaces, a "-suffix" is
    // dropped, and missing parts are padded with zeros ("11" becomes "11.0.0"). Anything below
    // 11.0.0 is unsupported. A fourth part, a prefix, an empty part or an empty string is
    // unparseable, and the detail keeps the raw text untrimmed. A part of 4294967295 parses, while
    // 4294967296 is rejected.
    const Case cases[] = {
        {"11.0.5", "11.0.5"},
        {"12.0.0-pro", "12.0.0"},
        {"11", "11.0.0"},
        {" 11.0.0 ", "11.0.0"},
        {"\u00a011.2\u2003", "11.2.0"},
        {"4294967295.1.2", "4294967295.1.2"},
        {"10.0.9", "unsupportedServer: 10.0.9 (minimum: 11.0.0)"},
        {"9", "unsupportedServer: 9.0.0 (minimum: 11.0.0)"},
        {"11.0.0.1", "unparseableVersion: 11.0.0.1"},
        {"v11", "unparseableVersion: v11"},
        {"11.", "unparseableVersion: 11."},
        {".11", "unparseableVersion: .11"},
        {"", "unparseableVersion: "},
        {" 11..1 ", "unparseableVersion:  11..1 "},
        {"4294967296", "unparseableVersion: 4294967296"},
    };
    for (const auto& c : cases) {
        auto v = parse_server_version(c.raw);
        // Successes are compared through their canonical text and failures through code and
        // detail, so one expected column covers both outcomes.
        std::string got = v.ok() ? version_text(v.value()) : describe(v.error());
        EXPECT_EQ(got, c.expected) << "version \"" << c.raw << "\"";
    }
}

TEST(ServerInfoRecord, ObjectAndArrayFormsAndStrictness) {
    // Returns the version followed by each feature after a comma, or "error: " followed by the
    // decoder's message, so each check below is a single string comparison.
    auto read = [](std::string_view body) {
        auto r = json_read::decode_text(body, read_server_info);
        if (!r.ok()) return "error: " + r.error().text();
        std::string out = r.value().version;
        for (const auto& f : r.value().features) out += "," + f;
        return out;
    };
    // Unknown fields are ignored, "features" may be left out, and a two-element array of version
    // and features is accepted as well as an object.
    EXPECT_EQ(read(R"({"version":"11.0.1","features":["a","b"],"other":1})"), "11.0.1,a,b");
    EXPECT_EQ(read(R"({"version":"11.0.1"})"), "11.0.1");
    EXPECT_EQ(read(R"(["11.0.1",["x"]])"), "11.0.1,x");
    // A null "features" is a type error and does not count as absent. Duplicate keys and a missing
    // version are rejected, and a bare string fails with a message naming the ServerInfo struct.
    EXPECT_EQ(read(R"({"version":"1","features":null})").rfind("error: invalid type: null", 0), 0u);
    EXPECT_EQ(read(R"({"version":"1","version":"2"})").rfind("error: duplicate field `version`", 0), 0u);
    EXPECT_EQ(read(R"({"features":[]})").rfind("error: missing field `version`", 0), 0u);
    EXPECT_NE(read(R"("11")").find("struct ServerInfo"), std::string::npos);
}

TEST(TokenResponse, Rules) {
    struct Case {
        int status;
        std::string body;
        std::optional<std::string> header;
        bool code_given;
        std::string expected;
    };
    // With status 400, 401 or 403, an X-SEAFILE-OTP header of "required" (compared after trimming
    // and ignoring case) gives needsOtp when no code was sent and wrongOtp when one was. The
    // header means nothing on other statuses such as 404. Without the header, the body text "two
    // factor ... missing/invalid" counts only on 400. Only 200 with a non-empty token succeeds,
    // and 201 is unexpected. A body of only whitespace is reported as "empty".
    const Case cases[] = {
        {401, "", " REQUIRED ", false, "needsOtp"},
        {401, "", "required", true, "wrongOtp"},
        {400, "{}", "Required", false, "needsOtp"},
        {403, "", "required", true, "wrongOtp"},
        {404, "gone", "required", false, "unexpectedResponse: HTTP 404: gone"},
        {401, "", "optional", false, "wrongCredentials"},
        {400, R"({"non_field_errors":["Two Factor auth Missing"]})", std::nullopt, true, "needsOtp"},
        {400, "two factor invalid", std::nullopt, false, "wrongOtp"},
        {400, "Unable to login with provided credentials.", std::nullopt, false, "wrongCredentials"},
        {401, "two factor missing", std::nullopt, false, "wrongCredentials"},
        {403, "", std::nullopt, true, "wrongCredentials"},
        {200, R"({"token":"abc","extra":1})", std::nullopt, false, "token abc"},
        {200, R"({"token":""})", std::nullopt, false, "tokenNotReturned"},
        {200, R"({"token":null})", std::nullopt, false, "tokenNotReturned"},
        {200, "{}", std::nullopt, false, "tokenNotReturned"},
        {402, "pay", std::nullopt, false, "unexpectedResponse: HTTP 402: pay"},
        {201, R"({"token":"abc"})", std::nullopt, false, R"(unexpectedResponse: HTTP 201: {"token":"abc"})"},
        {500, "  ", "required", false, "unexpectedResponse: HTTP 500: empty"},
    };
    for (const auto& c : cases) {
        auto r = read_token_response(static_cast<std::uint16_t>(c.status), c.body, c.header, c.code_given);
        std::string got;
        // Maps each variant of the successful result to one word; any other alternative is treated
        // as wrong credentials.
        if (!r.ok()) got = describe(r.error());
        else if (auto* t = std::get_if<IssuedToken>(&r.value())) got = "token " + t->token;
        else if (std::holds_alternative<NeedsOtp>(r.value())) got = "needsOtp";
        else if (std::holds_alternative<WrongOtp>(r.value())) got = "wrongOtp";
        else got = "wrongCredentials";
        EXPECT_EQ(got, c.expected) << c.status << " " << c.body;
    }
    // A page instead of JSON is a decoding failure, not responseNotJson.
    auto html = read_token_response(200, "<html></html>", std::nullopt, false);
    ASSERT_FALSE(html.ok());
    EXPECT_EQ(html.error().kind(), ErrorKind::UnexpectedResponse);
    EXPECT_NE(html.error().text().find("line 1 column"), std::string::npos) << html.error().text();
}

}  // namespace
}  // namespace palvoria
