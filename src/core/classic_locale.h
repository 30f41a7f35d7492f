#pragma once
// Numbers in text the same way whatever the desktop's locale: GTK sets the
// process locale from the desktop at start, and under hu_HU or ro_RO the C
// library reads and writes "0,5" where JSON and XML have "0.5".

#include <locale.h>

namespace palvoria {

// The "C" locale as an object, made once, for the *_l conversions
// (strtod_l). Never freed: it lives as long as the process.
locale_t classic_locale() noexcept;

// Holds the calling thread to the "C" locale while it lives, for C libraries
// that format numbers with printf (libxlsxwriter). Other threads keep theirs.
class ClassicLocaleScope {
public:
    ClassicLocaleScope() noexcept;
    ~ClassicLocaleScope();
    ClassicLocaleScope(const ClassicLocaleScope&) = delete;
    ClassicLocaleScope& operator=(const ClassicLocaleScope&) = delete;

private:
    locale_t previous_;
};

}  // namespace palvoria
