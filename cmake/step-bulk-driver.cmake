# The bulk tests' own driver program: a second instance on a data directory
# (a run killed half-way, a run held while another process tries one).
if(PALVORIA_TESTS)
  add_executable(palvoria-bulk-driver ${CMAKE_SOURCE_DIR}/tests/drivers/bulk_driver.cpp)
  target_link_libraries(palvoria-bulk-driver PRIVATE palvoria_admin_lib)

  function(palvoria_bulk_driver_dependencies)
    if(TARGET test_bulk)
      add_dependencies(test_bulk palvoria-bulk-driver)
    endif()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL palvoria_bulk_driver_dependencies)
endif()
