// The link list and the library shares reply are written as JSON text; the
// text is the compact dump of the record trees, byte for byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/admin_links.h"
#include "api/admin_shares.h"
#include "harness.h"
#include "support/writer_texts.h"

namespace palvoria::shares_test {
namespace {

using ::testing::HasSubstr;
using namespace writer_texts;

// The same kind of text, decoded.
const std::string kText =
    "q\"b\\s" + std::string(1, '\0') + "\x01\x1f\b\f\n\r\t\x7f\xe2\x80\xa8 \xc3\x96 \xf0\x9f\x98\x80 </x>";

// Each writer runs on edge values and must produce, byte for byte, what the record's to_json tree
// dumps compactly.
TEST(ShareRecordWriters, WriteWhatTheTreesDump) {
    // The cases cover a default target, user targets with kText and with empty strings, and group
    // ids at kMax, kMin and 0.
    for (const ShareTarget& t : {ShareTarget{}, ShareTarget::user(kText, kText), ShareTarget::user("", ""),
                                 ShareTarget::group(kMax, kText), ShareTarget::group(kMin), ShareTarget::group(0, "é")}) {
        EXPECT_EQ(written(t, write_share_target), to_json(t).dump());
        // Known permission words, an empty one and kText all go through parse_share_permission, so
        // an unknown word must be written back the same way the tree keeps it.
        for (const char* word : {"r", "rw", "admin", "cloud-edit", ""}) {
            const ShareEntry entry{t, parse_share_permission(word)};
            EXPECT_EQ(written(entry, write_share_entry), to_json(entry).dump());
        }
        const ShareEntry odd_word{t, parse_share_permission(kText)};
        EXPECT_EQ(written(odd_word, write_share_entry), to_json(odd_word).dump());
    }
    // ~0ull is the largest unsigned 64-bit value, and 9,007,199,254,740,993 is 2^53 + 1, which a
    // double cannot hold exactly. Any path through floating point would therefore change the
    // written digits.
    for (const LinkRecord& l :
         {LinkRecord{}, LinkRecord{kText, kText, kText, kText, Timestamp{1'700'000'000, 120'000'000}, ~0ull,
                                   Timestamp{-62'135'596'800, 0}, true},
          LinkRecord{"/in/", "t", "", "", std::nullopt, 9'007'199'254'740'993ull, Timestamp{0, 1}, false}}) {
        EXPECT_EQ(written(l, write_link), to_json(l).dump());
    }
}

// Each case runs through the command and is compared with a tree built by parsing the same body
// directly. The reply must be exactly the compact dump of the parsed links plus count, page and
// perPage.
TEST(ListLinksReply, IsTheTreesDumpByteForByte) {
    struct Case {
        const char* kind;
        const char* path;
        std::string body;
    } cases[] = {
        {"share", "api/v2.1/admin/share-links/",
         R"({"share_link_list": [
            {"token": ")" + odd("t") + R"(", "obj_name": ")" + odd() + R"(", "creator_email": ")" + odd("c") +
             R"(", "creator_name": ")" + odd("n") + R"(", "ctime": "2024-05-01T10:00:00.25+02:00",
             "view_cnt": 9223372036854775807, "expire_date": "2030-01-01T00:00:00Z", "is_expired": true},
            {"token": "t2", "view_cnt": -9223372036854775808, "ctime": null, "expire_date": ""},
            {"token": "t3", "view_cnt": 9007199254740993}], "count": 18446744073709551615})"},
        {"upload", "api/v2.1/admin/upload-links/",
         R"({"upload_link_list": [{"token": "u", "path": ")" + odd("/") + R"(", "obj_name": "x", "view_cnt": -1}],)"
         R"( "count": 0})"},
        {"upload", "api/v2.1/admin/upload-links/", R"({"upload_link_list": [], "count": 0})"},
    };
    // Each case gets a fresh harness and fake server.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        Harness h;
        h.server.on("GET", c.path, raw_json(200, c.body));
        // page is the largest 32-bit unsigned value and perPage is 0; both must come back in the
        // reply exactly as given.
        const std::string text =
            text_of(h.run(cmd_list_links, "list_links", {{"kind", c.kind}, {"page", 4294967295u}, {"perPage", 0}}));

        // The expected tree uses the same parser and to_json as the command, so this checks the
        // writing, not the parsing.
        auto page = parse_links_page(std::string_view(c.kind) == "share" ? LinkKind::Share : LinkKind::Upload, c.body);
        ASSERT_TRUE(page.ok());
        Json links = Json::array();
        for (const auto& link : page.value().links) links.push_back(to_json(link));
        Json tree = Json::object();
        tree["links"] = std::move(links);
        tree["count"] = page.value().count;
        tree["page"] = 4294967295u;
        tree["perPage"] = 0u;
        EXPECT_EQ(text, tree.dump());
        // When odd text was put into the body, the reply must also hold its escaped form,
        // kOddEscapes.
        if (c.body.find(kOdd) != std::string::npos) EXPECT_THAT(text, HasSubstr(kOddEscapes));
    }
}

TEST(ListLibrarySharesReply, IsTheTreesDumpByteForByte) {
    // The user list puts odd text in every string field and has a null user_name. The group list
    // uses the extreme 64-bit ids and omits one group_name.
    const std::string users = R"([
        {"user_email": ")" + odd("e") + R"(", "user_name": ")" + odd() + R"(", "permission": ")" + odd("p") +
                              R"(", "is_admin": false},
        {"user_email": "b@x", "user_name": null, "permission": "rw", "is_admin": true}])";
    const std::string groups = R"([
        {"group_id": 9223372036854775807, "group_name": ")" + odd() + R"(", "permission": "r", "is_admin": false},
        {"group_id": -9223372036854775808, "permission": "cloud-edit", "is_admin": false}])";
    struct Case {
        const char* name;
        FakeReply user_reply;
        FakeReply group_reply;
    } cases[] = {
        {"both lists", raw_json(200, users), raw_json(200, groups)},
        {"users refused", FakeReply::error_msg(403, kText), raw_json(200, groups)},
        {"groups broken", raw_json(200, users), raw_json(200, R"([{"permission":"r","is_admin":false}])")},
        {"both fail", FakeReply::error_msg(400, kText), FakeReply::text(500, kText)},
        {"both empty", raw_json(200, "[]"), raw_json(200, "[]")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        // Replies are chosen by the share_type query value, so each case can fail the user and
        // group reads separately.
        h.server.on("GET", "api/v2.1/admin/shares/", [&](const RecordedRequest& r) {
            return r.query_value("share_type") == "user" ? c.user_reply : c.group_reply;
        });
        const std::string text = text_of(h.run(cmd_list_library_shares, "list_library_shares", {{"repoId", "r1"}}));

        // The same two reads straight through the shares reader.
        Json tree = Json::object();
        Json errors = Json::object();
        // The expected tree repeats both reads through get_shares against the same fake server. A
        // failed read gives an empty list plus its error converted the way commands convert
        // errors; a good read gives null as its error.
        for (auto [key, type] : {std::pair{"users", ShareType::User}, std::pair{"groups", ShareType::Group}}) {
            auto read = get_shares(h.client(), "r1", type);
            Json list = Json::array();
            if (read.ok()) {
                for (const auto& entry : read.value()) list.push_back(to_json(entry));
                errors[key] = nullptr;
            } else {
                errors[key] = command_error_to_json(to_command_error(read.error()));
            }
            tree[key] = std::move(list);
        }
        tree["usersError"] = errors["users"];
        tree["groupsError"] = errors["groups"];
        // The lists come first and the two error fields after, and the reply must match this dump
        // exactly.
        EXPECT_EQ(text, tree.dump());
    }
}

}  // namespace
}  // namespace palvoria::shares_test
