# The built-in root certificates: Debian's ca-certificates bundle, embedded
# into the program when it is built.
set(PALVORIA_CA_SOURCE "/etc/ssl/certs/ca-certificates.crt" CACHE FILEPATH
    "PEM bundle embedded as the program's trusted roots")
set(PALVORIA_CA_GENERATED ${CMAKE_BINARY_DIR}/generated/ca_bundle_data.cpp)
add_custom_command(
  OUTPUT ${PALVORIA_CA_GENERATED}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${PALVORIA_CA_SOURCE} -DOUTPUT=${PALVORIA_CA_GENERATED}
          -P ${CMAKE_SOURCE_DIR}/cmake/embed-ca.cmake
  DEPENDS ${PALVORIA_CA_SOURCE} ${CMAKE_SOURCE_DIR}/cmake/embed-ca.cmake
  COMMENT "Embedding the built-in root certificates"
  VERBATIM)
target_sources(palvoria_admin_lib PRIVATE ${PALVORIA_CA_GENERATED})

# The end-to-end program (a test build only) additionally trusts the CA in
# the PEM file named by PALVORIA_E2E_CA; the product binary has no such switch.
function(palvoria_attach_e2e_trust)
  if(PALVORIA_E2E AND TARGET palvoria-admin-e2e)
    target_sources(palvoria-admin-e2e PRIVATE ${CMAKE_SOURCE_DIR}/tests/e2e/support/e2e_trust.cpp)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL palvoria_attach_e2e_trust)
