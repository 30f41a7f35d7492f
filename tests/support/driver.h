#pragma once
// Where the test driver program (tests/drivers/test_driver.cpp) is built.
#include <string>

#ifndef PALVORIA_BINARY_DIR
#error "test executables are built with PALVORIA_BINARY_DIR"
#endif

namespace palvoria::test {
inline std::string driver_path() { return std::string(PALVORIA_BINARY_DIR) + "/palvoria-test-driver"; }
}  // namespace palvoria::test
