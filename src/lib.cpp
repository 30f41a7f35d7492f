#include "lib.h"

#include <cstdio>
#include <cstdlib>

#include "core/identity.h"

namespace palvoria {

void run() {
    std::fprintf(stderr, "%s v%s: the window is not built yet\n", kProductName.data(), kVersion.data());
    std::exit(101);
}

}  // namespace palvoria
