// The reply texts the bridge hands to the page: the one-pass writers give
// exactly what the JSON writer gives (with < > ' escaped for the script).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/json.h"
#include "shell/bridge.h"

namespace palvoria {
namespace {

// The literal as the JSON writer makes it, then < > ' escaped.
std::string reference_literal(std::string_view text) {
    std::string json = Json(std::string(text)).dump(-1, ' ', true, Json::error_handler_t::replace);
    std::string out;
    for (char c : json) {
        if (c == '<') out += "\\u003c";
        else if (c == '>') out += "\\u003e";
        else if (c == '\'') out += "\\u0027";
        else out += c;
    }
    return out;
}

TEST(BridgeText, StringLiteralsMatchTheJsonWriter) {
    std::vector<std::string> cases = {
        "", "plain", "\"quoted\" \\ back", "</script><!--'x'-->", std::string("nul\0in", 6), "\x01\x1f\x7f",
        "\b\f\n\r\t", "árvíztűrő tükörfúrógép", "\u2028\u2029", "😀 emoji \U0010FFFF", "\uFFFD", "\u00a0\u3000",
        // Invalid UTF-8 goes the JSON writer's way (replacement characters).
        "\xff", "a\xc3", "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80", "ok\xe2\x82",
    };
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(0, 0x10FFFF);
    for (int n = 0; n < 200; ++n) {
        std::u32string cps;
        for (int i = 0; i < 12; ++i) {
            int cp = pick(rng) % (n % 3 == 0 ? 0x80 : 0x110000);
            if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0x41;
            cps.push_back(static_cast<char32_t>(cp));
        }
        std::string utf8;
        for (char32_t cp : cps) {
            if (cp < 0x80) {
                utf8 += static_cast<char>(cp);
            } else if (cp < 0x800) {
                utf8 += static_cast<char>(0xC0 | (cp >> 6));
                utf8 += static_cast<char>(0x80 | (cp & 0x3F));
            } else if (cp < 0x10000) {
                utf8 += static_cast<char>(0xE0 | (cp >> 12));
                utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                utf8 += static_cast<char>(0x80 | (cp & 0x3F));
            } else {
                utf8 += static_cast<char>(0xF0 | (cp >> 18));
                utf8 += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                utf8 += static_cast<char>(0x80 | (cp & 0x3F));
            }
        }
        cases.push_back(utf8);
    }
    for (const auto& text : cases) {
        EXPECT_EQ(js_string_literal(text), reference_literal(text)) << reference_literal(text);
    }
}

TEST(BridgeText, EnvelopesMatchTheJsonWriter) {
    Json value = Json::parse(R"({"b":[1,-2,3.5,null,true],"a":{"x":"ü\u0001<"},"e":{},"f":[]})");
    value["bad"] = std::string("\xff" "z");
    auto reference = [](bool ok, const char* member, const Json& v) {
        Json envelope = Json::object();
        envelope["ok"] = ok;
        envelope[member] = v;
        return envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
    };
    EXPECT_EQ(ok_envelope(value), reference(true, "value", value));
    EXPECT_EQ(ok_envelope(Json(nullptr)), R"({"ok":true,"value":null})");
    EXPECT_EQ(error_envelope(Json("plain text")), reference(false, "error", Json("plain text")));
    EXPECT_EQ(json_text(value), value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace
}  // namespace palvoria
