# libFuzzer targets (tests/fuzz/*_fuzz.cpp), built only in a clang build
# directory of their own:
#   cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang-14 \
#         -DCMAKE_CXX_COMPILER=clang++-14 -DPALVORIA_FUZZ=ON \
#         -DPALVORIA_TESTS=OFF -DPALVORIA_E2E=OFF
#   cmake --build build-fuzz --target fuzz_targets
# `make fuzz` and `make test` do this (see scripts/fuzz.sh). The targets link
# the program's sources without the window, the embedded interface and the
# updater, so the web build is not needed here.
option(PALVORIA_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(NOT PALVORIA_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "PALVORIA_FUZZ needs clang (libFuzzer); configure with -DCMAKE_CXX_COMPILER=clang++-14")
endif()

set(_fuzz_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
file(GLOB_RECURSE _fuzz_lib_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp)
list(FILTER _fuzz_lib_sources EXCLUDE REGEX "/src/(main|lib|setup)\\.cpp$")
list(FILTER _fuzz_lib_sources EXCLUDE REGEX "/src/(shell|updater)/")
list(APPEND _fuzz_lib_sources ${CMAKE_SOURCE_DIR}/src/shell/bridge.cpp ${PALVORIA_CA_GENERATED})

add_library(palvoria_fuzz_lib STATIC EXCLUDE_FROM_ALL ${_fuzz_lib_sources})
target_include_directories(palvoria_fuzz_lib PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(palvoria_fuzz_lib PUBLIC
  PkgConfig::DEPS fmt::fmt nlohmann_json::nlohmann_json Threads::Threads)
target_compile_definitions(palvoria_fuzz_lib PUBLIC PALVORIA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_compile_options(palvoria_fuzz_lib PUBLIC ${_fuzz_flags} -fsanitize=fuzzer-no-link)
target_link_options(palvoria_fuzz_lib PUBLIC -fsanitize=address,undefined)

file(GLOB _fuzz_targets CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
set(_fuzz_names "")
foreach(src IN LISTS _fuzz_targets)
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} EXCLUDE_FROM_ALL ${src} ${CMAKE_SOURCE_DIR}/tests/fuzz/desktop_locale.cpp)
  target_link_libraries(${name} PRIVATE palvoria_fuzz_lib)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  list(APPEND _fuzz_names ${name})
endforeach()
add_custom_target(fuzz_targets DEPENDS ${_fuzz_names})
