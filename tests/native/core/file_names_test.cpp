// Names offered for saving a file that came from elsewhere.
#include "core/file_names.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace palvoria {
namespace {

// The result is always a single name. Path separators and control characters, including C1 U+0085,
// are removed, while dots stay. Surrounding whitespace, including U+3000, is trimmed. A name that
// ends up empty, dot or dot-dot becomes download, and invalid UTF-8 becomes U+FFFD.
TEST(SafeFileName, OneComponentWithoutControlCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"report.pdf", "report.pdf"},      {"../../etc/passwd", "....etcpasswd"}, {"a\\b", "ab"},
        {"line\nbreak\t.txt", "linebreak.txt"}, {"", "download"},               {".", "download"},
        {"..", "download"},                {"/", "download"},                    {" .. ", "download"},
        {"\x01\x7f", "download"},          {"  spaced name\u3000", "spaced name"}, {"é\u0085x", "éx"},
        {"bad\xff.txt", "bad\uFFFD.txt"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(safe_file_name(in), out) << in;
}

}  // namespace
}  // namespace palvoria
