// Linked into the end-to-end test program only: trusts the CA of the fake
// servers, read from the PEM file named by PALVORIA_E2E_CA, besides the
// built-in set. Its definition replaces the product's (which trusts nothing
// extra).
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "api/ca_bundle.h"

namespace palvoria {

std::optional<std::string> e2e_extra_ca_pem() {
    const char* path = std::getenv("PALVORIA_E2E_CA");
    if (!path || !*path) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace palvoria
