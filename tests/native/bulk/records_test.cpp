// The bulk records' JSON forms: the writer's exact text and the strict reader.
#include <gtest/gtest.h>

#include <string>

#include "bulk/records.h"

namespace palvoria::bulk {
namespace {

// There is one value of each step alternative, with edge values: a negative group id, an empty
// link name, and a name with non-ASCII letters and embedded quotes.
std::vector<BulkStep> one_of_each() {
    return {RemoveFromGroup{7, "Staff"},
            RevokeShare{"r-1", "Budget"},
            TransferLibrary{"r-2", "Photos", "heir@example.org", true},
            RevokeLink{"upload", "tok1", ""},
            Deactivate{},
            AddToGroup{-1, "Négy \"quoted\""}};
}

// Each step is written as compact JSON with kind first and then the fields in declared order.
// Parsing that exact text gives back an equal step, so writer and reader agree field for field.
TEST(BulkRecords, StepsAreWrittenCompactInDeclaredOrderAndReadBackUnchanged) {
    const std::vector<std::string> expected = {
        R"({"kind":"removeFromGroup","groupId":7,"groupName":"Staff"})",
        R"({"kind":"revokeShare","repoId":"r-1","repoName":"Budget"})",
        R"({"kind":"transferLibrary","repoId":"r-2","repoName":"Photos","newOwner":"heir@example.org","reshare":true})",
        R"({"kind":"revokeLink","linkKind":"upload","token":"tok1","name":""})",
        R"({"kind":"deactivate"})",
        R"({"kind":"addToGroup","groupId":-1,"groupName":"Négy \"quoted\""})",
    };
    auto steps = one_of_each();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(expected[i]);
        EXPECT_EQ(step_text(steps[i]), expected[i]);
        auto back = parse_bulk_step(expected[i]);
        ASSERT_TRUE(back.ok()) << back.error().text();
        EXPECT_EQ(back.value(), steps[i]);
    }
}

TEST(BulkRecords, TextsAreRawUtf8WithOnlyWhatJsonRequiresEscaped) {
    BulkStep step = RevokeLink{"share", "t", std::string("a\x01\x1f\t\n/\\\x7f") + "é✓"};
    EXPECT_EQ(step_text(step),
              "{\"kind\":\"revokeLink\",\"linkKind\":\"share\",\"token\":\"t\",\"name\":\"a\\u0001\\u001f\\t\\n/\\\\\x7f"
              "é✓\"}");
}

// With every member filled, the plan is written in a fixed member order from kind to
// ownedLibraries. It reads back equal, previews' failed flags and unusual permissions included.
TEST(BulkRecords, APlanRoundTripsWithEveryMemberInOrder) {
    BulkPlan plan;
    plan.kind = BulkKind::Onboarding;
    plan.target_email = "new@example.org";
    plan.target_label = " New User ";
    plan.steps = one_of_each();
    plan.warnings = {std::string(kWarnGroupPreviewFailed)};
    plan.group_libraries = {GroupLibraryPreview{3, "G", {{"Lib", "rw"}, {"Odd", "cloud-edit"}}, false},
                            GroupLibraryPreview{4, "H", {}, true}};
    plan.owned_libraries = {LibraryRef{"r-9", "Mine"}};
    const std::string text = json_text(to_json(plan));
    EXPECT_TRUE(text.starts_with(
        R"({"kind":"onboarding","targetEmail":"new@example.org","targetLabel":" New User ","steps":[)"));
    EXPECT_NE(text.find(R"("groupLibraries":[{"groupId":3,"groupName":"G","libraries":[{"name":"Lib","permission":"rw"},)"),
              std::string::npos);
    EXPECT_TRUE(text.ends_with(R"(,"ownedLibraries":[{"repoId":"r-9","name":"Mine"}]})"));
    auto back = parse_bulk_plan(text);
    ASSERT_TRUE(back.ok()) << back.error().text();
    EXPECT_EQ(back.value(), plan);
}

// The reader takes members in any order and skips unknown members, even nested ones. It also skips
// fields not belonging to the kind. The positional array [kind, fields...] is read too, and
// INT64_MIN is read exactly.
TEST(BulkRecords, TheReaderAcceptsFreeOrderUnknownMembersAndTheArrayForm) {
    struct Case {
        const char* text;
        BulkStep expected;
    };
    const Case cases[] = {
        {R"({"groupName":"G","kind":"removeFromGroup","groupId":7,"extra":[1,{"x":2}]})", RemoveFromGroup{7, "G"}},
        {R"({"kind":"deactivate","groupId":"not looked at"})", Deactivate{}},
        {R"(["addToGroup",7,"G"])", AddToGroup{7, "G"}},
        {R"(["deactivate"])", Deactivate{}},
        {R"(["transferLibrary","r","n","o@x.org",false])", TransferLibrary{"r", "n", "o@x.org", false}},
        {R"({"groupId":-9223372036854775808,"groupName":"","kind":"addToGroup"})",
         AddToGroup{INT64_MIN, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto step = parse_bulk_step(c.text);
        ASSERT_TRUE(step.ok()) << step.error().text();
        EXPECT_EQ(step.value(), c.expected);
    }
}

// Each refusal names its category and the offending field, variant or type. Tags are
// case-sensitive. Both 7.0 and 7e0 count as floating point, not integer. 2^63 is out of i64 range.
// Repeated keys, wrong array lengths, a bare string and wrong member types are all refused.
TEST(BulkRecords, TheReaderRefusesWithTheCategoryAndTheName) {
    struct Case {
        const char* text;
        const char* message_part;
    };
    const Case cases[] = {
        {R"({"kind":"transferLibrary","repoId":"r","repoName":"n","newOwner":"o@x.org"})", "missing field `reshare`"},
        {R"({"repoId":"r"})", "missing field `kind`"},
        {R"({"kind":"RemoveFromGroup","groupId":7,"groupName":"G"})", "unknown variant `RemoveFromGroup`"},
        {R"({"kind":"removeFromGroup","groupId":"7","groupName":"G"})", "invalid type: string \"7\", expected i64"},
        {R"({"kind":"removeFromGroup","groupId":7.0,"groupName":"G"})", "invalid type: floating point"},
        {R"({"kind":"removeFromGroup","groupId":7e0,"groupName":"G"})", "invalid type: floating point"},
        {R"({"kind":"removeFromGroup","groupId":9223372036854775808,"groupName":"G"})", "invalid value"},
        {R"({"kind":"removeFromGroup","groupId":7,"groupName":"G","groupId":8})", "duplicate field `groupId`"},
        {R"({"kind":"addToGroup","kind":"addToGroup","groupId":7,"groupName":"G"})", "duplicate field `kind`"},
        {R"(["addToGroup",7])", "invalid length 2, expected struct variant BulkStep::AddToGroup with 3 elements"},
        {R"(["addToGroup",7,"G",1])", "invalid length 4"},
        {R"(["deactivate",1])", "invalid length 2"},
        {R"([])", "invalid length 0"},
        {R"("deactivate")", "expected internally tagged enum BulkStep"},
        {R"({"kind":7})", "invalid type: integer `7`"},
        {R"({"kind":"revokeShare","repoId":1,"repoName":"n"})", "expected a string"},
        {R"({"kind":"transferLibrary","repoId":"r","repoName":"n","newOwner":"o","reshare":"true"})",
         "expected a boolean"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto step = parse_bulk_step(c.text);
        ASSERT_FALSE(step.ok());
        EXPECT_NE(step.error().text().find(c.message_part), std::string::npos) << step.error().text();
    }
    // The message for an unknown tag lists all six accepted kinds.
    auto unknown = parse_bulk_step(R"({"kind":"delete"})");
    ASSERT_FALSE(unknown.ok());
    for (const char* tag : {"removeFromGroup", "revokeShare", "transferLibrary", "revokeLink", "deactivate", "addToGroup"})
        EXPECT_NE(unknown.error().text().find(tag), std::string::npos) << tag;
}

// A default plan is written with all seven members. Erasing any one of them gives exactly "missing
// field `X`", with nothing else in the text.
TEST(BulkRecords, APlanNeedsAllSevenMembers) {
    const Json full = to_json(BulkPlan{});
    for (const char* member : {"kind", "targetEmail", "targetLabel", "steps", "warnings", "groupLibraries", "ownedLibraries"}) {
        SCOPED_TRACE(member);
        Json plan = full;
        plan.erase(member);
        auto read = json_read::decode_json(plan, read_bulk_plan);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().text(), std::string("missing field `") + member + "`");
    }
    // The plan kind is case-sensitive, and the message lists both accepted values.
    Json wrong_kind = full;
    wrong_kind["kind"] = "Offboarding";
    auto read = json_read::decode_json(wrong_kind, read_bulk_plan);
    ASSERT_FALSE(read.ok());
    EXPECT_NE(read.error().text().find("unknown variant `Offboarding`, expected `offboarding` or `onboarding`"),
              std::string::npos);

    // A one-element array fails against the seven-element positional form. A seven-element array
    // in member order is read, with steps and library refs in array form too.
    auto not_a_plan = json_read::decode_json(Json::array({1}), read_bulk_plan);
    ASSERT_FALSE(not_a_plan.ok());
    EXPECT_NE(not_a_plan.error().text().find("struct BulkPlan with 7 elements"), std::string::npos);
    auto array_plan = json_read::decode_json(
        Json::parse(R"(["offboarding","a@b","A",[["deactivate"]],[],[],[["r","n"]]])"), read_bulk_plan);
    ASSERT_TRUE(array_plan.ok()) << array_plan.error().text();
    EXPECT_EQ(array_plan.value().owned_libraries, (std::vector<LibraryRef>{{"r", "n"}}));
}

// A pick is an object in any member order or an [id, name] pair. A missing name, a fractional id,
// a one-element array or a bare number is refused.
TEST(BulkRecords, GroupPicksAreStrict) {
    auto picks = [](const char* text) {
        return json_read::decode_text(text, json_read::array_of(read_group_pick));
    };
    auto good = picks(R"([{"groupName":"A","groupId":1},[2,"B"]])");
    ASSERT_TRUE(good.ok()) << good.error().text();
    EXPECT_EQ(good.value(), (std::vector<GroupPick>{{1, "A"}, {2, "B"}}));
    for (const char* bad : {R"([{"groupId":1}])", R"([{"groupId":1.5,"groupName":"A"}])", R"([[1]])", R"([1])"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(picks(bad).ok());
    }
}

}  // namespace
}  // namespace palvoria::bulk
