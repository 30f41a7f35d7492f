#include "core/classic_locale.h"

#include <cstdio>
#include <cstdlib>

namespace palvoria {

locale_t classic_locale() noexcept {
    static const locale_t c = [] {
        locale_t made = newlocale(LC_ALL_MASK, "C", locale_t{});
        // glibc hands back its built-in object for "C"; without it no number
        // could be read safely.
        if (made == locale_t{}) {
            std::fputs("the C locale could not be made\n", stderr);
            std::abort();
        }
        return made;
    }();
    return c;
}

ClassicLocaleScope::ClassicLocaleScope() noexcept : previous_(uselocale(classic_locale())) {}

ClassicLocaleScope::~ClassicLocaleScope() {
    if (previous_ != locale_t{}) uselocale(previous_);
}

}  // namespace palvoria
