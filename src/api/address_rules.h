#pragma once
// Whether a text may be sent to the server as an account address. Both
// functions trim the text and hand the trimmed form back, so callers send
// exactly what was checked.

#include <string>
#include <string_view>

#include "core/result.h"

namespace palvoria {

// A user's e-mail: one "@" with something on either side. Nothing more is
// asked of it (no dot in the domain, inner blanks allowed, case kept).
// Failure: InvalidEmail.
Result<std::string> validate_email(std::string_view text);

// An existing account named by its login e-mail: only trimmed, since the
// server decides whether it exists. Failure: EmptyUsername for a blank text.
Result<std::string> existing_account_email(std::string_view text);

// An owner may also be a group, which the server writes as an address ending
// in "@seafile_group" (case-sensitive); such an owner passes as it is, any
// other goes through validate_email. Failure: InvalidEmail.
Result<std::string> validate_owner(std::string_view text);

}  // namespace palvoria
