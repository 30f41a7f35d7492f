#pragma once
// SipHash-c-d (64-bit output) over a byte string with the key (k0, k1).

#include <cstdint>
#include <string_view>

namespace palvoria {

std::uint64_t siphash(int c_rounds, int d_rounds, std::uint64_t k0, std::uint64_t k1,
                      std::string_view data);

inline std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view data) {
    return siphash(1, 3, k0, k1, data);
}

}  // namespace palvoria
