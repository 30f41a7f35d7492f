# End-to-end tests: the real program (a test build with WebDriver automation
# allowed) driven through WebKitWebDriver under Xvfb.
if(PALVORIA_E2E)
  add_executable(palvoria-admin-e2e ${CMAKE_SOURCE_DIR}/tests/e2e/e2e_main.cpp)
  target_link_libraries(palvoria-admin-e2e PRIVATE palvoria_admin_lib)

  set(PALVORIA_E2E_OUT ${CMAKE_BINARY_DIR}/e2e-output)
  add_test(NAME e2e_shell
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/e2e/shell_e2e.py
            --program $<TARGET_FILE:palvoria-admin-e2e> --out ${PALVORIA_E2E_OUT})
  # Serial: the window checks look windows up by title on the shared display,
  # where the shell suites open windows of the same title.
  set_tests_properties(e2e_shell PROPERTIES LABELS e2e TIMEOUT 300 SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
endif()
