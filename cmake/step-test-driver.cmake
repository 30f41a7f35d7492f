# A small program the native tests run as a child process: the start-up path
# (log + setup step), log records under a given environment, secret-store calls
# on a chosen bus.
if(PALVORIA_TESTS)
  add_executable(palvoria-test-driver ${CMAKE_SOURCE_DIR}/tests/drivers/test_driver.cpp)
  target_link_libraries(palvoria-test-driver PRIVATE palvoria_admin_lib)

  function(palvoria_test_driver_dependencies)
    foreach(area core db secrets setup)
      if(TARGET test_${area})
        add_dependencies(test_${area} palvoria-test-driver)
      endif()
    endforeach()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL palvoria_test_driver_dependencies)
endif()
