# Writes a C++ source holding the PEM bundle INPUT as the program's built-in
# root certificates. Run with: cmake -DINPUT=… -DOUTPUT=… -P embed-ca.cmake
file(READ "${INPUT}" pem)
string(FIND "${pem}" "-----BEGIN CERTIFICATE-----" first)
if(first EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds no certificate")
endif()
string(FIND "${pem}" ")palvoria_ca\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the literal's delimiter")
endif()
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT} at build time. Do not edit.
#include \"api/ca_bundle.h\"

namespace palvoria {
namespace {
constexpr char kBundle[] = R\"palvoria_ca(${pem})palvoria_ca\";
}  // namespace

std::string_view builtin_ca_bundle() noexcept { return {kBundle, sizeof(kBundle) - 1}; }

}  // namespace palvoria
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
