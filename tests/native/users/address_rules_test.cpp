// Which texts may go to the server as a new account's address or an owner.
#include "api/address_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace palvoria {
namespace {

struct AddressCase {
    const char* input;
    std::optional<std::string> expected;  // nullopt: InvalidEmail
};

void expect_case(const Result<std::string>& r, const AddressCase& c, const char* rule) {
    if (c.expected) {
        ASSERT_TRUE(r.ok()) << rule << " refused \"" << c.input << "\"";
        EXPECT_EQ(*r, *c.expected) << rule << " of \"" << c.input << "\"";
    } else {
        ASSERT_FALSE(r.ok()) << rule << " accepted \"" << c.input << "\"";
        EXPECT_EQ(r.error().kind(), ErrorKind::InvalidEmail) << c.input;
    }
}

TEST(AddressRules, EmailNeedsOneAtWithTextOnBothSidesAndComesBackTrimmed) {
    const AddressCase cases[] = {
        {"a@b", "a@b"},
        {" a b@c d ", "a b@c d"},
        {"\t\u00a0user@example.org\n", "user@example.org"},
        {"User@Example", "User@Example"},
        {"x@seafile_group", "x@seafile_group"},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"plain", std::nullopt},
        {"@", std::nullopt},
        {"a@", std::nullopt},
        {"@b", std::nullopt},
        {"a@b@c", std::nullopt},
        {"a@@b", std::nullopt},
        {"a@b@", std::nullopt},
        {" a@ ", std::nullopt},
    };
    for (const auto& c : cases) expect_case(validate_email(c.input), c, "validate_email");
}

TEST(AddressRules, OwnerAcceptsGroupAddressesAsTheyAreElseAnEmail) {
    const AddressCase cases[] = {
        {"X@seafile_group ", "X@seafile_group"},
        {"@seafile_group", "@seafile_group"},
        {" 12@seafile_group\t", "12@seafile_group"},
        // A group suffix lets through what an e-mail could not be.
        {"a@b@seafile_group", "a@b@seafile_group"},
        // Upper case is no group owner: it has to pass as an e-mail.
        {"x@SEAFILE_GROUP", "x@SEAFILE_GROUP"},
        {"@SEAFILE_GROUP", std::nullopt},
        {" a b@c d ", "a b@c d"},
        {"", std::nullopt},
        {" \t", std::nullopt},
        {"a@b@c", std::nullopt},
        {"seafile_group", std::nullopt},
    };
    for (const auto& c : cases) expect_case(validate_owner(c.input), c, "validate_owner");
}

}  // namespace
}  // namespace palvoria
