// The reply texts the bridge hands to the page: the one-pass writers give
// exactly what the JSON writer gives (with < > ' escaped for the script).
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/utf8.h"
#include "shell/bridge.h"

namespace palvoria {
namespace {

// The literal as the JSON writer makes it, then < > ' escaped.
std::string reference_literal(std::string_view text) {
    std::string json = Json(std::string(text)).dump(-1, ' ', true, Json::error_handler_t::replace);
    std::string out;
    for (char c : json) {
        // These three are escaped so that the literal cannot end a script element or a
        // single-quoted string in the script it is placed in.
        if (c == '<') out += "\\u003c";
        else if (c == '>') out += "\\u003e";
        else if (c == '\'') out += "\\u0027";
        else out += c;
    }
    return out;
}

TEST(BridgeText, StringLiteralsMatchTheJsonWriter) {
    // The fixed cases cover empty text, an embedded NUL, control characters, line and paragraph
    // separators, the top code point, and invalid UTF-8. The invalid forms are a lone byte, a
    // truncated lead, an encoded surrogate, an overlong form, a value past U+10FFFF and a cut-off
    // tail.
    std::vector<std::string> cases = {
        "", "plain", "\"quoted\" \\ back", "</script><!--'x'-->", std::string("nul\0in", 6), "\x01\x1f\x7f",
        "\b\f\n\r\t", "árvíztűrő tükörfúrógép", "\u2028\u2029", "😀 emoji \U0010FFFF", "\uFFFD", "\u00a0\u3000",
        // Invalid UTF-8 goes the JSON writer's way (replacement characters).
        "\xff", "a\xc3", "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80", "ok\xe2\x82",
    };
    // A fixed seed, so any failing random case repeats on every run.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(0, 0x10FFFF);
    for (int n = 0; n < 200; ++n) {
        std::u32string cps;
        for (int i = 0; i < 12; ++i) {
            // Every third string stays ASCII (code point modulo 0x80), while the others range over
            // all code points. Surrogates are replaced with A because UTF-8 cannot encode them
            // alone.
            int cp = pick(rng) % (n % 3 == 0 ? 0x80 : 0x110000);
            if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0x41;
            cps.push_back(static_cast<char32_t>(cp));
        }
        std::string utf8;
        // Encodes each code point in 1 to 4 bytes by range. For example, U+00E9 gives 0xC0|3 and
        // 0x80|0x29, that is C3 A9.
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
        // On failure, the reference form is printed next to the mismatch.
        EXPECT_EQ(js_string_literal(text), reference_literal(text)) << reference_literal(text);
    }
}

TEST(BridgeText, EnvelopesMatchTheJsonWriter) {
    // The value holds numbers, null, booleans, an empty object and array, a control character and
    // <. An invalid byte is added after parsing, so the writers must replace it the way the JSON
    // writer does.
    Json value = Json::parse(R"({"b":[1,-2,3.5,null,true],"a":{"x":"ü\u0001<"},"e":{},"f":[]})");
    value["bad"] = std::string("\xff" "z");
    // The reference envelope is dumped with ensure_ascii off, so non-ASCII characters stay as
    // UTF-8 here; only invalid bytes are replaced.
    auto reference = [](bool ok, const char* member, const Json& v) {
        Json envelope = Json::object();
        envelope["ok"] = ok;
        envelope[member] = v;
        return envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
    };
    EXPECT_EQ(ok_envelope(value), reference(true, "value", value));
    // The exact minimal text for a null value.
    EXPECT_EQ(ok_envelope(Json(nullptr)), R"({"ok":true,"value":null})");
    EXPECT_EQ(error_envelope(Json("plain text")), reference(false, "error", Json("plain text")));
    // json_text must equal the compact dump, with no ASCII escaping.
    EXPECT_EQ(json_text(value), value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace
}  // namespace palvoria

namespace palvoria {
namespace {

// Reads a string member together with its length, so embedded NULs survive, and releases the
// looked-up value. A missing member, or one that is not a string, reads as <missing>, which
// matches no expected value.
std::string lookup_text(GVariant* args, const char* name) {
    const gchar* value = nullptr;
    gsize length = 0;
    GVariant* v = g_variant_lookup_value(args, name, G_VARIANT_TYPE_STRING);
    if (!v) return "<missing>";
    value = g_variant_get_string(v, &length);
    std::string out(value, length);
    g_variant_unref(v);
    return out;
}

// The load is the part before the first colon. No colon, or nothing before it, gives an empty
// load.
TEST(BridgeText, CallKeysNameTheirPageLoad) {
    EXPECT_EQ(page_load_of("4f0c2a9be1d37a55c0ffee01:17"), "4f0c2a9be1d37a55c0ffee01");
    EXPECT_EQ(page_load_of("abc:1:2"), "abc");
    EXPECT_EQ(page_load_of("call-1"), "");
    EXPECT_EQ(page_load_of(""), "");
    EXPECT_EQ(page_load_of(":5"), "");
}

bool all_ascii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

TEST(BridgeText, RepliesAndChannelMessagesCrossAsTextArguments) {
    // The text tries to close a quoted string and a script element, and also carries U+2028 and
    // non-ASCII letters. It must arrive as ASCII that parses to the same JSON.
    const std::string envelope = ok_envelope(Json{{"t", "\"); window.pwned = 1; // </script> \u2028 árvíz 😀"}});
    // ref_sink takes ownership whether or not the reference is floating, so the unref below frees
    // the value.
    GVariant* reply = g_variant_ref_sink(page_function_arguments(reply_message("load1:3", envelope)));
    EXPECT_EQ(lookup_text(reply, "key"), "load1:3");
    const std::string text = lookup_text(reply, "text");
    EXPECT_TRUE(all_ascii(text)) << text;
    EXPECT_EQ(Json::parse(text), Json::parse(envelope));
    g_variant_unref(reply);
    // Text in ASCII alone crosses byte for byte.
    const std::string plain = ok_envelope(Json{{"t", "\"); window.pwned = 1; // </script>"}});
    reply = g_variant_ref_sink(page_function_arguments(reply_message("load1:4", plain)));
    EXPECT_EQ(lookup_text(reply, "text"), plain);
    g_variant_unref(reply);
    // Key and text reach a fixed function body as named arguments, so message text is never
    // spliced into script source.
    EXPECT_EQ(page_function_body(PageMessage::Kind::Reply), "window.__PALVORIA_IPC__.resolve(key, text);");

    PageMessage message = channel_message("load1", 9, R"({"event":"advance","data":3})");
    EXPECT_EQ(message.load, "load1");
    GVariant* channel = g_variant_ref_sink(page_function_arguments(std::move(message)));
    EXPECT_EQ(lookup_text(channel, "load"), "load1");
    EXPECT_EQ(lookup_text(channel, "text"), R"({"event":"advance","data":3})");
    EXPECT_EQ(channel_message("load1", 9, R"({"name":"Tűzfal"})").text, R"({"name":"T\u0171zfal"})");
    guint32 id = 0;
    // The channel id crosses as an unsigned 32-bit integer (format u).
    EXPECT_TRUE(g_variant_lookup(channel, "id", "u", &id));
    EXPECT_EQ(id, 9u);
    g_variant_unref(channel);
    EXPECT_EQ(page_function_body(PageMessage::Kind::Channel), "window.__PALVORIA_IPC__.channel(id, text, load);");
}

// Messages that gathered while the page was busy cross in one call, in the
// order they were posted, each with its kind and its own fields.
TEST(BridgeText, ABatchKeepsItsMessagesInOrderWithTheirKinds) {
    std::vector<PageMessage> batch;
    batch.push_back(channel_message("load1", 9, R"({"event":"advance","data":1})"));
    batch.push_back(channel_message("load1", 9, R"({"name":"Tűzfal"})"));
    batch.push_back(reply_message("load1:3", ok_envelope(Json("done"))));
    PageMessage parked;
    parked.kind = PageMessage::Kind::ParkedReply;
    parked.key = "load1:4";
    batch.push_back(std::move(parked));
    // The batch holds a count and a messages dictionary keyed by the decimal indices 0 to count-1.
    // Each message is a dictionary with kind, a key or load, and text, plus an id for channel
    // messages only.
    GVariant* args = g_variant_ref_sink(page_batch_arguments(std::move(batch)));
    guint32 count = 0;
    ASSERT_TRUE(g_variant_lookup(args, "count", "u", &count));
    EXPECT_EQ(count, 4u);
    GVariant* messages = g_variant_lookup_value(args, "messages", G_VARIANT_TYPE_VARDICT);
    ASSERT_NE(messages, nullptr);
    EXPECT_EQ(g_variant_n_children(messages), 4u);
    struct Expected {
        const char* kind;
        const char* field;  // key or load
        const char* value;
        const char* text;
    };
    const Expected expected[] = {
        {"channel", "load", "load1", R"({"event":"advance","data":1})"},
        {"channel", "load", "load1", R"({"name":"T\u0171zfal"})"},
        {"reply", "key", "load1:3", R"({"ok":true,"value":"done"})"},
        {"parked", "key", "load1:4", ""},
    };
    for (std::size_t n = 0; n < std::size(expected); ++n) {
        GVariant* one = g_variant_lookup_value(messages, std::to_string(n).c_str(), G_VARIANT_TYPE_VARDICT);
        ASSERT_NE(one, nullptr) << n;
        EXPECT_EQ(lookup_text(one, "kind"), expected[n].kind) << n;
        EXPECT_EQ(lookup_text(one, expected[n].field), expected[n].value) << n;
        EXPECT_EQ(lookup_text(one, "text"), expected[n].text) << n;
        guint32 id = 0;
        EXPECT_EQ(g_variant_lookup(one, "id", "u", &id), std::string_view(expected[n].kind) == "channel") << n;
        g_variant_unref(one);
    }
    g_variant_unref(messages);
    g_variant_unref(args);
}

// Unpacks gzip through GIO converter streams, 64 KiB per read. A read error fails the test, and
// the text read so far is returned.
std::string gunzip(const std::string& packed) {
    GZlibDecompressor* z = g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP);
    GInputStream* raw = g_memory_input_stream_new_from_data(packed.data(), static_cast<gssize>(packed.size()), nullptr);
    GInputStream* in = g_converter_input_stream_new(raw, G_CONVERTER(z));
    std::string out;
    char buffer[65536];
    for (;;) {
        GError* error = nullptr;
        gssize n = g_input_stream_read(in, buffer, sizeof buffer, nullptr, &error);
        if (n < 0) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
            break;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    g_object_unref(in);
    g_object_unref(raw);
    g_object_unref(z);
    return out;
}

// Below the mark a reply crosses as it is; from the mark on it is packed
// once, and what the page unpacks is the envelope byte for byte.
TEST(BridgeText, BigRepliesArePackedWhole) {
    // Each piece mixes 2-, 3- and 4-byte characters with an escaped U+2028, so the packed text is
    // not plain ASCII.
    const std::string piece = "{\"n\":\"Árvíztűrő 😀 \\u2028\"},";
    // The sizes are one byte below the mark, at the mark, and 3 MiB (3 << 20).
    for (std::size_t size : {kParkedReplySize - 1, kParkedReplySize, std::size_t{3} << 20}) {
        std::string envelope = "{\"ok\":true,\"value\":[";
        while (envelope.size() + piece.size() + 2 < size) envelope += piece;
        envelope += "0";
        envelope.append(size - envelope.size() - 2, ' ');
        envelope += "]}";
        ASSERT_EQ(envelope.size(), size);
        PageMessage m = reply_message("load1:4", envelope);
        EXPECT_EQ(m.key, "load1:4");
        EXPECT_EQ(m.load, "load1");
        if (size < kParkedReplySize) {
            EXPECT_EQ(m.kind, PageMessage::Kind::Reply);
            EXPECT_EQ(m.text, envelope);
            continue;
        }
        EXPECT_EQ(m.kind, PageMessage::Kind::ParkedReply) << size;
        // The packed text must be under a quarter of the envelope's size and unpack to the
        // envelope exactly.
        EXPECT_LT(m.text.size(), size / 4) << size;
        EXPECT_TRUE(gunzip(m.text) == envelope) << size;
    }
    // Even text that does not pack (random bytes) arrives whole.
    std::string noise(200000, '\0');
    // A fixed linear congruential sequence, taking the top byte of each state, gives the same
    // incompressible bytes on every run.
    std::uint32_t x = 12345;
    for (char& c : noise) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    auto packed = gzip_text(noise);
    ASSERT_TRUE(packed.has_value());
    EXPECT_TRUE(gunzip(*packed) == noise);
    // Even empty text packs into a stream that unpacks to empty.
    EXPECT_EQ(gunzip(*gzip_text("")), "");
}

// Characters beyond ASCII cross as escapes; the page parses the same value.
TEST(BridgeText, JsonTextInAsciiEscapesWhatIsNotAscii) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {R"({"a":"plain \" \\ \u00e1"})", R"({"a":"plain \" \\ \u00e1"})"},
        {"\"á\"", R"("\u00e1")"},
        {"\"Tűzfal ő\"", R"("T\u0171zfal \u0151")"},
        {"\"€ 中\"", R"("\u20ac \u4e2d")"},
        {"\"\u2028\u2029\"", R"("\u2028\u2029")"},
        {"\"😀\U0010FFFF\"", R"("\ud83d\ude00\udbff\udfff")"},
        {"\"\uFFFD\"", R"("\ufffd")"},
        // A byte that begins no well-formed sequence becomes U+FFFD, one each.
        {"\"\xff\"", R"("\ufffd")"},
        {"\"a\xc3\"", R"("a\ufffd")"},
        {"\"\xed\xa0\x80\"", R"("\ufffd\ufffd\ufffd")"},
        {"\"ok\xe2\x82", R"("ok\ufffd\ufffd)"},
        // Runs longer than a word on both sides of a character.
        {"\"abcdefghijklmnopé0123456789abcdefg\"", R"("abcdefghijklmnop\u00e90123456789abcdefg")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_text_in_ascii(c.in), c.out) << c.in;
        // Allowed to grow by exactly what it needs, and by a byte less.
        const std::size_t growth = c.out.size() - c.in.size();
        EXPECT_EQ(json_text_in_ascii(c.in, growth), c.out) << c.in;
        if (growth > 0) EXPECT_EQ(json_text_in_ascii(c.in, growth - 1), std::nullopt) << c.in;
    }
    // Keys, nesting and every kind of character: the same value after parsing.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> pick(0, 0x10FFFF);
    for (int n = 0; n < 200; ++n) {
        std::u32string cps;
        for (int i = 0; i < 10; ++i) {
            char32_t c = static_cast<char32_t>(pick(rng));
            // Surrogates are replaced with ű, and every third position is forced to an ASCII
            // letter, so ASCII runs sit between other characters.
            if (c >= 0xD800 && c <= 0xDFFF) c = U'ű';
            cps += i % 3 == 0 ? static_cast<char32_t>(U'a' + i) : c;
        }
        std::string utf8;
        for (char32_t c : cps) {
            if (c < 0x80) utf8 += static_cast<char>(c);
            else if (c < 0x800) utf8 += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
            else if (c < 0x10000)
                utf8 += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                         static_cast<char>(0x80 | (c & 0x3F))};
            else
                utf8 += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                         static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
        }
        // The same text appears as a key, as an array element, and as both the key and the value
        // of a nested object, so escaping in keys is checked too.
        const Json value = {{utf8, Json::array({utf8, 1, nullptr, {{"k" + utf8, utf8}}})}};
        const std::string text = value.dump();
        const std::string out = json_text_in_ascii(text).value();
        EXPECT_TRUE(all_ascii(out));
        // The output need not match any writer byte for byte; only its parsed value must equal the
        // original.
        EXPECT_EQ(Json::parse(out), value) << text;
    }
}

// A text crowded with characters beyond ASCII would grow by more than a
// quarter as escapes: it crosses as it is.
TEST(BridgeText, TextCrowdedWithOtherCharactersCrossesAsItIs) {
    // A few accented letters add only a little text as escapes, so this reply crosses as ASCII.
    // The Cyrillic and CJK text below would grow too much, so the reply and the channel message
    // both keep it unchanged.
    const std::string sparse = ok_envelope(Json{{"users", Json::array({"Felhasználó 0001", "Felhasználó 0002"})}});
    EXPECT_TRUE(all_ascii(reply_message("l:1", sparse).text));
    const std::string dense = ok_envelope(Json{{"name", "Фёдор Достоевский 中文文件夹"}});
    EXPECT_EQ(reply_message("l:2", dense).text, dense);
    EXPECT_EQ(channel_message("l", 1, dense).text, dense);
}

TEST(BridgeText, TextThatIsNotUtf8IsMadeValidBeforeItCrosses) {
    // A page can name any key; the string argument still has to be UTF-8.
    GVariant* args = g_variant_ref_sink(page_function_arguments(reply_message("lo\xff" "ad:1", "{\"ok\":true,\"value\":\"\xc3\"}")));
    const std::string key = lookup_text(args, "key");
    const std::string text = lookup_text(args, "text");
    EXPECT_TRUE(g_utf8_validate(key.data(), static_cast<gssize>(key.size()), nullptr)) << key;
    EXPECT_TRUE(g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) << text;
    EXPECT_TRUE(key.starts_with("lo") && key.ends_with("ad:1")) << key;
    g_variant_unref(args);
}

}  // namespace
}  // namespace palvoria
