#pragma once
// The numbers of a Hungarian or Romanian desktop for the whole process while
// it lives: LC_NUMERIC set to the first of hu_HU.UTF-8 and ro_RO.UTF-8 that
// is installed and writes a decimal comma (scripts/install-deps.sh makes
// both). name() is empty when neither is there; the previous LC_NUMERIC is
// set again at the end.

#include <clocale>
#include <cstring>
#include <string>

namespace palvoria::testing {

class DecimalCommaLocale {
public:
    DecimalCommaLocale() {
        const char* now = std::setlocale(LC_NUMERIC, nullptr);
        previous_ = now ? now : "C";
        for (const char* name : {"hu_HU.UTF-8", "ro_RO.UTF-8"}) {
            if (std::setlocale(LC_NUMERIC, name) && std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
                name_ = name;
                return;
            }
        }
        std::setlocale(LC_NUMERIC, previous_.c_str());
    }
    ~DecimalCommaLocale() { std::setlocale(LC_NUMERIC, previous_.c_str()); }
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    const std::string& name() const { return name_; }

private:
    std::string previous_;
    std::string name_;
};

}  // namespace palvoria::testing
