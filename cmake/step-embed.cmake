# The web interface is built and compressed into the program: web/dist is
# made by `npm run build`, each file is brotli-compressed and a generated
# source holds the file table and the script hashes.
pkg_check_modules(EMBEDGEN_SODIUM REQUIRED IMPORTED_TARGET libsodium)
add_executable(palvoria_embedgen ${CMAKE_SOURCE_DIR}/cmake/embedgen.cpp)
target_link_libraries(palvoria_embedgen PRIVATE PkgConfig::EMBEDGEN_SODIUM)

set(PALVORIA_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
set(PALVORIA_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${PALVORIA_GENERATED_DIR})
file(GLOB_RECURSE PALVORIA_WEB_INPUTS CONFIGURE_DEPENDS
  ${PALVORIA_WEB_DIR}/src/* ${PALVORIA_WEB_DIR}/public/*)
file(GLOB PALVORIA_WEB_TOP CONFIGURE_DEPENDS
  ${PALVORIA_WEB_DIR}/*.html ${PALVORIA_WEB_DIR}/*.json ${PALVORIA_WEB_DIR}/*.ts
  ${PALVORIA_WEB_DIR}/*.js ${PALVORIA_WEB_DIR}/*.mjs)

add_custom_command(
  OUTPUT ${PALVORIA_GENERATED_DIR}/embedded_assets.cpp
  COMMAND ${CMAKE_COMMAND} -DWEB_DIR=${PALVORIA_WEB_DIR} -DOUT_DIR=${PALVORIA_GENERATED_DIR}
          -DEMBEDGEN=$<TARGET_FILE:palvoria_embedgen> -P ${CMAKE_SOURCE_DIR}/cmake/embed-web.cmake
  DEPENDS ${PALVORIA_WEB_INPUTS} ${PALVORIA_WEB_TOP} palvoria_embedgen ${CMAKE_SOURCE_DIR}/cmake/embed-web.cmake
  COMMENT "Building, compressing and embedding the web interface"
  VERBATIM)
target_sources(palvoria_admin_lib PRIVATE ${PALVORIA_GENERATED_DIR}/embedded_assets.cpp)
