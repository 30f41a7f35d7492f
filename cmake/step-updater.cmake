# The updater's built-in settings: the manifest address and the public half of
# the update-signing key. Both are baked into a generated header; nothing at run
# time can change them.
set(PALVORIA_UPDATER_ENDPOINT "https://updates.palvoria.hu/palvoria-admin/latest.json"
    CACHE STRING "HTTPS address of the update manifest (path ends in /palvoria-admin/latest.json)")
# base64 of the minisign public-key file (comment line + key line). The secret
# half is kept off the repository by whoever signs releases.
set(PALVORIA_UPDATER_PUBKEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQ0IxRjM2NUZCOTE2MzhEQwpSV1RjT0JhNVh6WWZ5L2txM0dYWUloc3pJUEhhSG9YY1BDWlJMSFRrT3pOWEU4MEkzcm1pcHl0Rgo="
    CACHE STRING "base64 of the minisign public-key file that update packages must verify against")

# The values land inside C++ string literals, so only plain URL and base64
# characters are accepted.
if(NOT PALVORIA_UPDATER_ENDPOINT MATCHES "^https://[A-Za-z0-9.:-]+(/[A-Za-z0-9._~%/-]*)?/palvoria-admin/latest\\.json$")
  message(FATAL_ERROR "PALVORIA_UPDATER_ENDPOINT must be an https:// address whose path ends in "
                      "/palvoria-admin/latest.json, without query or placeholders: ${PALVORIA_UPDATER_ENDPOINT}")
endif()
string(LENGTH "${PALVORIA_UPDATER_PUBKEY}" _palvoria_pubkey_length)
if(NOT PALVORIA_UPDATER_PUBKEY MATCHES "^[A-Za-z0-9+/]+=*$" OR NOT _palvoria_pubkey_length EQUAL 152)
  message(FATAL_ERROR "PALVORIA_UPDATER_PUBKEY must be the 152-character base64 text of a minisign public-key file")
endif()

configure_file(${CMAKE_SOURCE_DIR}/cmake/updater_config.h.in
               ${CMAKE_BINARY_DIR}/generated/updater/config.h @ONLY)

# The fake update server speaks TLS through cpp-httplib, and the signature
# tests drive Debian's minisign. The test targets exist only after this file
# has been included, hence the deferred call.
function(palvoria_updater_test_setup)
  if(NOT TARGET palvoria_test_support)
    return()
  endif()
  find_package(OpenSSL REQUIRED)
  # Debian ships cpp-httplib compiled; its .pc file brings the matching
  # CPPHTTPLIB_*_SUPPORT definitions.
  pkg_check_modules(PALVORIA_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  find_program(PALVORIA_MINISIGN minisign REQUIRED)
  get_target_property(_type palvoria_test_support TYPE)
  if(_type STREQUAL "INTERFACE_LIBRARY")
    set(_scope INTERFACE)
  else()
    set(_scope PUBLIC)
  endif()
  target_link_libraries(palvoria_test_support ${_scope}
    PkgConfig::PALVORIA_HTTPLIB OpenSSL::SSL OpenSSL::Crypto)
  target_compile_definitions(palvoria_test_support ${_scope}
    PALVORIA_MINISIGN_PATH="${PALVORIA_MINISIGN}")
endfunction()
cmake_language(DEFER CALL palvoria_updater_test_setup)
