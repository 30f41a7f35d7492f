// The library record, the trash row, their envelopes and the name rule.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "api/admin_libraries.h"

namespace palvoria {
namespace {

using ::testing::HasSubstr;

// Checks how the admin library API parses listing pages, search results and trash pages, how it
// validates a new library name and how it builds the update form. page_of wraps one raw record in
// a full page envelope whose page_info says there is a next page and the current page is 4, so
// each record case also proves the envelope is read correctly around it. Accepted records are
// compared as dumped JSON text, which pins key order and the difference between null and an empty
// string. Refused input is checked by its error code and a part of its detail.
std::string page_of(const std::string& record) {
    return R"({"repos":[)" + record + R"(],"page_info":{"has_next_page":true,"current_page":4}})";
}

// One row of the record table. Because the refused branch uses HasSubstr, an empty detail there
// accepts any message, and the "yesterday" row relies on this.
struct RecordCase {
    std::string record;
    std::string code;    // "" = accepted
    std::string detail;  // accepted: the Library as JSON text; refused: a part of the detail
};

// The rows pin down several conversions. Snake_case keys become camelCase in a fixed order
// whatever the input order, and unknown keys are ignored. Negative counts clamp to 0, and the
// largest i64 passes while one past it fails. Times are shifted to +00:00, so 12:00:00+02:00
// becomes 10:00:00+00:00, and a Z time with .5 seconds becomes .500. A blank time becomes null,
// but unreadable text is refused. Status is matched exactly, so a capital or a trailing space
// gives unknownServerData with the value quoted and escaped.
TEST(LibraryRecord, FieldRulesAsOneTable) {
    const RecordCase cases[] = {
        // Defaults: only the status is required.
        {R"({"status":"normal"})", "",
         R"({"id":"","owner":"","name":"","ownerName":"","ownerContactEmail":"","groupName":null,"size":0,)"
         R"("fileCount":0,"encrypted":false,"status":"normal","lastModified":null})"},
        // Every member, the key order of the interface record, a time in another zone.
        {R"({"file_count":7,"status":"read-only","group_name":"G","size":12,"encrypted":true,"id":"r1",)"
         R"("owner_contact_email":"c@x","owner_name":"Ann","owner":"a@x","name":"Docs","unknown":[1],)"
         R"("last_modified":"2024-05-01T12:00:00+02:00"})",
         "",
         R"({"id":"r1","owner":"a@x","name":"Docs","ownerName":"Ann","ownerContactEmail":"c@x","groupName":"G",)"
         R"("size":12,"fileCount":7,"encrypted":true,"status":"read-only","lastModified":"2024-05-01T10:00:00+00:00"})"},
        // Negative figures become 0; an empty group name stays empty; Z with a fraction.
        {R"({"status":"normal","size":-5,"file_count":-1,"group_name":"","last_modified":"2024-05-01T10:00:00.5Z"})", "",
         R"({"id":"","owner":"","name":"","ownerName":"","ownerContactEmail":"","groupName":"","size":0,)"
         R"("fileCount":0,"encrypted":false,"status":"normal","lastModified":"2024-05-01T10:00:00.500+00:00"})"},
        {R"({"status":"normal","size":9223372036854775807,"last_modified":"  ","group_name":null})", "",
         R"({"id":"","owner":"","name":"","ownerName":"","ownerContactEmail":"","groupName":null,)"
         R"("size":9223372036854775807,"fileCount":0,"encrypted":false,"status":"normal","lastModified":null})"},
        {R"({"name":"x"})", "unexpectedResponse", "missing field `status`"},
        {R"({"status":"normal","status":"normal"})", "unexpectedResponse", "duplicate field `status`"},
        {R"({"status":"normal","size":1.5})", "unexpectedResponse", "floating point `1.5`, expected i64"},
        {R"({"status":"normal","size":1e3})", "unexpectedResponse", "line 1"},
        {R"({"status":"normal","size":null})", "unexpectedResponse", "null"},
        {R"({"status":"normal","file_count":9223372036854775808})", "unexpectedResponse", "line 1"},
        {R"({"status":"normal","encrypted":0})", "unexpectedResponse", "expected a boolean"},
        {R"({"status":"normal","name":null})", "unexpectedResponse", "null"},
        {R"({"status":"normal","last_modified":"yesterday"})", "unexpectedResponse", ""},
        {R"({"status":"Normal"})", "unknownServerData", R"("Normal")"},
        {R"({"status":"read-only "})", "unknownServerData", R"("read-only ")"},
        {R"({"status":"a\"b\\c\n"})", "unknownServerData", R"("a\"b\\c\n")"},
    };
    for (const auto& c : cases) {
        auto page = parse_library_page(page_of(c.record));
        if (c.code.empty()) {
            ASSERT_TRUE(page.ok()) << c.record << ": " << error_debug(page.error());
            ASSERT_EQ(page->libraries.size(), 1u);
            // library_from_raw turns the parsed row into the interface shape, and dump fixes the
            // text compared, so a reordered key fails here.
            EXPECT_EQ(library_from_raw(page->libraries[0]).dump(), c.detail) << c.record;
            // This is checked for every accepted row, so no record content can disturb the paging
            // read from the envelope.
            EXPECT_EQ(page->page_info, (PageInfo{true, 4}));
        } else {
            ASSERT_FALSE(page.ok()) << c.record;
            EXPECT_EQ(error_code(page.error()), c.code) << c.record;
            // A missing detail counts as the empty string, so such an error passes only when the
            // expected part is empty too.
            EXPECT_THAT(error_detail(page.error()).value_or(""), HasSubstr(c.detail)) << c.record;
        }
    }
}

// Parsing is all or nothing: the valid first record is not returned when the second has a status
// outside the known set.
TEST(LibraryRecord, OneBadRecordFailsTheWholePage) {
    auto page = parse_library_page(R"({"repos":[{"status":"normal"},{"status":"odd"}],"page_info":{}})");
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.error().kind(), ErrorKind::UnknownServerData);
}

// A page may omit repos but needs page_info, while a search needs a non-null name and may omit
// repos. In both, trailing text after the object or an empty body is unexpectedResponse, while a
// body that starts with HTML after whitespace is responseNotJson.
TEST(LibraryEnvelopes, PageAndSearchShapes) {
    struct Case {
        bool search;
        std::string body;
        std::string code;  // "" = accepted
        // Refused rows leave count at its default of 0, which matches the loop, since it counts
        // only on success.
        std::size_t count = 0;
    };
    const Case cases[] = {
        {false, R"({"page_info":{}})", "", 0},
        {false, R"({"repos":[]})", "unexpectedResponse"},
        {false, R"({"repos":[],"page_info":{}} x)", "unexpectedResponse"},
        {false, "", "unexpectedResponse"},
        {false, " \r\n <html>sign in</html>", "responseNotJson"},
        {false, R"({"repos":[{"status":"normal"},{"status":"read-only"}],"page_info":{"has_next_page":false}})", "", 2},
        {true, R"({"name":"x"})", "", 0},
        {true, R"({"name":"x","repos":[{"status":"normal"}]})", "", 1},
        {true, R"({"repos":[]})", "unexpectedResponse"},
        {true, R"({"name":null,"repos":[]})", "unexpectedResponse"},
    };
    for (const auto& c : cases) {
        std::string code;
        std::size_t count = 0;
        if (c.search) {
            auto r = parse_library_search(c.body);
            if (r.ok()) count = r->size();
            else code = std::string(error_code(r.error()));
        } else {
            auto r = parse_library_page(c.body);
            if (r.ok()) count = r->libraries.size();
            else code = std::string(error_code(r.error()));
        }
        EXPECT_EQ(code, c.code) << c.body;
        EXPECT_EQ(count, c.count) << c.body;
    }
    auto missing = parse_library_page(R"({"repos":[]})");
    ASSERT_FALSE(missing.ok());
    // The detail of a missing envelope field names that field.
    EXPECT_THAT(error_detail(missing.error()).value_or(""), HasSubstr("page_info"));
    auto defaults = parse_library_page(R"({"page_info":{}})");
    ASSERT_TRUE(defaults.ok());
    // An empty page_info falls back to no next page and current page 1.
    EXPECT_EQ(defaults->page_info, (PageInfo{false, 1}));
}

// Unlike the library record, a trash record needs no field: an empty object yields empty strings
// and nulls. An unknown status and a negative size are accepted. The delete time is shifted to
// +00:00, so 03:04:05+01:00 becomes 02:04:05+00:00.
TEST(TrashRecord, NothingRequiredNoStatusCheckAndTheKeyOrder) {
    auto page = parse_trash_page(
        R"({"repos":[{},{"delete_time":"2024-01-02T03:04:05+01:00","group_name":"G","owner_name":"N","owner":"o@x",)"
        R"("name":"Old","id":"t1","status":"weird","size":-3}],"page_info":{"has_next_page":true}})");
    ASSERT_TRUE(page.ok()) << error_debug(page.error());
    ASSERT_EQ(page->libraries.size(), 2u);
    EXPECT_EQ(trash_library_to_json(page->libraries[0]).dump(),
              R"({"id":"","name":"","owner":"","ownerName":"","groupName":null,"deleteTime":null})");
    EXPECT_EQ(trash_library_to_json(page->libraries[1]).dump(),
              R"({"id":"t1","name":"Old","owner":"o@x","ownerName":"N","groupName":"G",)"
              R"("deleteTime":"2024-01-02T02:04:05+00:00"})");
    EXPECT_TRUE(page->page_info.has_next_page);

    // An unreadable delete time still refuses the whole page as UnexpectedResponse.
    auto bad_time = parse_trash_page(R"({"repos":[{"delete_time":"soon"}],"page_info":{}})");
    ASSERT_FALSE(bad_time.ok());
    EXPECT_EQ(bad_time.error().kind(), ErrorKind::UnexpectedResponse);
    // As with library pages, page_info is required.
    auto no_paging = parse_trash_page(R"({"repos":[]})");
    ASSERT_FALSE(no_paging.ok());
    EXPECT_THAT(error_detail(no_paging.error()).value_or(""), HasSubstr("page_info"));
}

// Outer whitespace, including tabs and no-break and ideographic spaces, is trimmed before any
// rule. So a blank name is emptyLibraryName and " .. " is reserved, while "." and "..." pass. The
// slash, U+1F300 and U+1FAD6 are refused, while their outer neighbours U+1F2FF and U+1FAD7 pass,
// so these rows mark the tested edges of the refused block. Backslash and colon are allowed. The
// detail is the first offending character in string order.
TEST(LibraryNameRule, TableOfNames) {
    struct Case {
        std::string name;
        std::string code;  // "" = accepted
        std::string out;   // accepted: the name sent; refused: the detail
    };
    const Case cases[] = {
        {"  Reports 2024 \t", "", "Reports 2024"},
        {"", "emptyLibraryName", ""},
        {" \u00a0\u3000", "emptyLibraryName", ""},
        {"..", "libraryNameReserved", ""},
        {" .. ", "libraryNameReserved", ""},
        {".", "", "."},
        {"...", "", "..."},
        {"a/b", "libraryNameHasDisallowedCharacter", "/"},
        {"x\U0001F600y", "libraryNameHasDisallowedCharacter", "\U0001F600"},
        {"\U0001F300", "libraryNameHasDisallowedCharacter", "\U0001F300"},
        {"\U0001FAD6", "libraryNameHasDisallowedCharacter", "\U0001FAD6"},
        {"\U0001F2FF", "", "\U0001F2FF"},
        {"\U0001FAD7", "", "\U0001FAD7"},
        // The first offender is reported.
        {"a\U0001F680/b", "libraryNameHasDisallowedCharacter", "\U0001F680"},
        {"a/\U0001F680b", "libraryNameHasDisallowedCharacter", "/"},
        {"back\\slash:colon", "", "back\\slash:colon"},
    };
    for (const auto& c : cases) {
        auto r = check_library_name(c.name);
        if (c.code.empty()) {
            ASSERT_TRUE(r.ok()) << c.name << ": " << error_debug(r.error());
            EXPECT_EQ(*r, c.out);
        } else {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(error_code(r.error()), c.code) << c.name;
            EXPECT_EQ(error_detail(r.error()).value_or(""), c.out) << c.name;
        }
    }
}

// Fields are written in the order name, status, owner, reshare, whatever order they are set in.
// Unset fields are left out, and reshare is written only when an owner is set. Values are
// form-encoded, so "@" becomes %40 and a space becomes +, and an empty update gives an empty form.
TEST(LibraryUpdateForm, OnlyWhatIsSetInTheFixedOrder) {
    LibraryUpdate all;
    all.owner = "o@x";
    all.status = LibraryStatus::ReadOnly;
    all.name = "N";
    all.reshare = true;
    EXPECT_EQ(encode_form(library_update_form(all)), "name=N&status=read-only&owner=o%40x&reshare=true");
    LibraryUpdate name_only;
    name_only.name = "a b";
    name_only.reshare = true;  // travels only with an owner
    EXPECT_EQ(encode_form(library_update_form(name_only)), "name=a+b");
    EXPECT_TRUE(library_update_form(LibraryUpdate{}).empty());
}

}  // namespace
}  // namespace palvoria
