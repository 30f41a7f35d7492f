// The direct writer gives the text the tree's compact dump gives.
#include "core/json_writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>

#include "support/decimal_comma.h"

namespace palvoria {
namespace {

std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

TEST(JsonWriter, StringsAsTheTreeWritesThem) {
    const std::string texts[] = {
        "",
        "plain",
        "quote \" backslash \\ slash /",
        std::string("controls \b\f\n\r\t \x01\x1f\x7f end"),
        std::string("nul \0 inside", 12),
        "Árvíztűrő tükörfúrógép ő ű",
        "emoji \xF0\x9F\x98\x80 and \xE2\x80\xA8 line separator",
        "<script>'x'</script>",
        "bad \xff utf-8 \xC3",
        "\xE0\x80\x80 overlong",
    };
    for (const auto& t : texts) {
        JsonWriter w;
        w.string(t);
        EXPECT_EQ(w.text(), dump(Json(t))) << t;
    }
}

// Plain runs go a word at a time: a byte that needs escaping, a multi-byte
// character or a broken one is found wherever it falls in a word.
TEST(JsonWriter, SpecialBytesAreFoundWhereverTheyFall) {
    const std::string specials[] = {"\"", "\\", std::string("\0", 1), "\x1f", "\n", "\x7f", "\xC3\xA9",
                                    "\xF0\x9F\x98\x80", "\xE2\x80\xA8", "\xff", "\xC3", "\xED\xA0\x80"};
    for (const auto& special : specials) {
        for (std::size_t at = 0; at <= 17; ++at) {
            for (std::size_t after : {std::size_t{0}, std::size_t{3}, std::size_t{19}}) {
                const std::string t = std::string(at, 'a') + special + std::string(after, 'b');
                JsonWriter w;
                w.string(t);
                EXPECT_EQ(w.text(), dump(Json(t))) << at << " " << after;
            }
        }
    }
}

TEST(JsonWriter, ContainersNumbersAndLiterals) {
    JsonWriter w;
    w.begin_object();
    w.key("a");
    w.begin_array();
    w.number(std::numeric_limits<std::int64_t>::min());
    w.number(std::numeric_limits<std::uint64_t>::max());
    w.number(std::uint32_t{0});
    w.number(-5);
    w.boolean(true);
    w.boolean(false);
    w.null();
    w.begin_object();
    w.end_object();
    w.begin_array();
    w.end_array();
    w.end_array();
    w.key("k\"ey");
    w.optional_string(std::nullopt);
    w.key("s");
    w.optional_string(std::string("x"));
    w.key("j");
    w.json(Json{{"z", 1.5}, {"y", nullptr}});
    w.end_object();
    Json expected = Json::object();
    expected["a"] = Json::array({std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint64_t>::max(),
                                 0, -5, true, false, nullptr, Json::object(), Json::array()});
    expected["k\"ey"] = nullptr;
    expected["s"] = "x";
    expected["j"] = Json{{"z", 1.5}, {"y", nullptr}};
    EXPECT_EQ(w.text(), dump(expected));
    EXPECT_EQ(std::move(w).take().text, dump(expected));
}

// The arguments from the page and every number written back go through the
// tree's own parser and writer: under a decimal-comma desktop locale they
// read and write numbers as in the C locale.
TEST(JsonWriter, NumbersUnderADecimalCommaLocale) {
    testing::DecimalCommaLocale comma;
    if (comma.name().empty()) GTEST_SKIP() << "neither hu_HU.UTF-8 nor ro_RO.UTF-8 is installed";
    struct Case {
        std::string text;
        double value;
        std::string written;
    } cases[] = {
        {"0.5", 0.5, "0.5"},
        {"1500.25", 1500.25, "1500.25"},
        {"-12.25e+2", -1225.0, "-1225.0"},
        {"1.5e-7", 1.5e-7, "1.5e-07"},
        {"-0.0", -0.0, "-0.0"},
        {"1e308", 1e308, "1e+308"},
        {"4.9406564584124654e-324", 4.9406564584124654e-324, "5e-324"},
        {"1e-400", 0.0, "0.0"},
    };
    for (const auto& c : cases) {
        const Json parsed = Json::parse(c.text);
        ASSERT_TRUE(parsed.is_number_float()) << c.text;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(parsed.get<double>()), std::bit_cast<std::uint64_t>(c.value)) << c.text;
        EXPECT_EQ(dump(parsed), c.written) << c.text;
        JsonWriter w;
        w.json(Json(c.value));
        EXPECT_EQ(w.text(), c.written) << c.text;
    }
}

}  // namespace
}  // namespace palvoria
