# Compiles the SQL migrations of src/db/migrations/V<nnn>__<name>.sql into a
# header, byte for byte (their checksums cover every byte of the text).
file(GLOB PALVORIA_MIGRATION_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/db/migrations/V*__*.sql)
list(SORT PALVORIA_MIGRATION_FILES)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PALVORIA_MIGRATION_FILES})

set(_migrations_header "// Generated from src/db/migrations by cmake/step-migrations.cmake.\n")
string(APPEND _migrations_header "#pragma once\n#include <string_view>\n\nnamespace palvoria::embedded {\n\n")
string(APPEND _migrations_header "struct MigrationFile {\n    std::string_view file_name;\n    std::string_view sql;\n};\n\n")
set(_migrations_table "")
set(_migration_index 0)
foreach(sql_file IN LISTS PALVORIA_MIGRATION_FILES)
  get_filename_component(_stem ${sql_file} NAME_WE)
  file(READ ${sql_file} _hex HEX)
  string(LENGTH "${_hex}" _hex_length)
  math(EXPR _byte_count "${_hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" _escaped "${_hex}")
  string(APPEND _migrations_header "inline constexpr char kMigration${_migration_index}[] = \"${_escaped}\";\n")
  string(APPEND _migrations_table "    {\"${_stem}\", std::string_view(kMigration${_migration_index}, ${_byte_count})},\n")
  math(EXPR _migration_index "${_migration_index} + 1")
endforeach()
string(APPEND _migrations_header "\ninline constexpr MigrationFile kMigrationFiles[] = {\n${_migrations_table}};\n\n}  // namespace palvoria::embedded\n")

# Written only when it changed, so an unrelated reconfigure rebuilds nothing.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/db/migrations_embedded.h
     CONTENT "${_migrations_header}" @ONLY)
