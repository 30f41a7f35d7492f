# End-to-end self-update: the e2e program pointed at a fake update server (its
# endpoint, throwaway key and CA given through the e2e program's environment)
# finds 1.2.1, downloads it, installs it over a copy of itself and restarts.
if(PALVORIA_E2E AND TARGET palvoria_test_support)
  add_executable(palvoria-e2e-update-server ${CMAKE_SOURCE_DIR}/tests/e2e/update_server_main.cpp)
  target_link_libraries(palvoria-e2e-update-server PRIVATE palvoria_test_support)

  add_test(NAME e2e_update
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/e2e/update_e2e.py
            --program $<TARGET_FILE:palvoria-admin-e2e>
            --server $<TARGET_FILE:palvoria-e2e-update-server>
            --out ${CMAKE_BINARY_DIR}/e2e-output/update)
  # One program window on the shared display at a time: the e2e tests count windows.
  set_tests_properties(e2e_update PROPERTIES LABELS e2e TIMEOUT 300 SKIP_RETURN_CODE 77
                       RUN_SERIAL TRUE)
endif()
