#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace palvoria {

class Uuid {
public:
    constexpr Uuid() = default;  // the nil UUID
    explicit constexpr Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    static Uuid nil() { return Uuid(); }
    static Uuid random_v4();
    // Accepts the hyphenated 8-4-4-4-12 form in either case, braces and the
    // "urn:uuid:" prefix, and the 32-digit simple form.
    static std::optional<Uuid> parse(std::string_view text);

    // Lower-case hyphenated form, 36 characters.
    std::string to_string() const;
    bool is_nil() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    friend bool operator==(const Uuid&, const Uuid&) = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace palvoria
