#pragma once
// The root certificates the program trusts: the public roots of Debian's
// ca-certificates, embedded at build time (the system store is never read).

#include <optional>
#include <string>
#include <string_view>

namespace palvoria {

// PEM text of the embedded set.
std::string_view builtin_ca_bundle() noexcept;

// Extra PEM certificates trusted besides the built-in set. Only the
// end-to-end test program defines this (reading PALVORIA_E2E_CA); the
// product's definition returns nothing.
std::optional<std::string> e2e_extra_ca_pem();

}  // namespace palvoria
