// A NAS reply nested far deeper than any real one is an unexpected response,
// not a crash.
#include <gtest/gtest.h>

#include <string>

#include "nas_harness.h"

namespace palvoria::testing {
namespace {

class NasDeepReply : public NasTest {
protected:
    void SetUp() override {
        configure();
        connect();
    }
};

TEST_F(NasDeepReply, ListingNestedTooDeepIsUnexpected) {
    std::string objects;
    // Each pass opens one object under the key a and never closes it, so the third body nests
    // 100000 objects inside the files array and is cut off before any closing bracket.
    for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
    // The three bodies put the deep nesting at the top level, under data, and inside data.files,
    // so each stage that decodes a listing reply meets it.
    for (const std::string& body : {std::string(400000, '['),
                                    "{\"success\":true,\"data\":" + std::string(400000, '['),
                                    "{\"success\":true,\"data\":{\"files\":[" + objects}) {
        nas.server().on("GET", "entry.cgi", FakeReply::text(200, body, "application/json"));
        auto r = call(cmd_list_nas_dir, Json{{"query", list_query()}});
        ASSERT_TRUE(r.error) << r.describe().substr(0, 200);
        EXPECT_EQ(r.code(), "unexpectedResponse") << body.substr(0, 40);
        // The detail must carry the parser's depth error, so the reply was refused by the nesting
        // check and not handled some other way.
        EXPECT_NE(r.error->detail.value_or("").find("recursion limit exceeded"), std::string::npos)
            << r.describe().substr(0, 200);
    }
}

}  // namespace
}  // namespace palvoria::testing
