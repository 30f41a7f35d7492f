# End to end through the user interface: the libraries tab and the
# system-library tab of the real program, clicked and typed into through
# WebDriver, against the fake Seafile server (tests/e2e/fake_seafile.py with
# its libraries module). Screenshots in e2e-output/libraries/ui/.
if(PALVORIA_E2E)
  add_test(NAME e2e_libraries_ui
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/e2e/libraries_ui_e2e.py
            --program $<TARGET_FILE:palvoria-admin-e2e> --out ${CMAKE_BINARY_DIR}/e2e-output/libraries/ui)
  # One program window on the shared display at a time.
  set_tests_properties(e2e_libraries_ui PROPERTIES LABELS e2e TIMEOUT 300
                       SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
endif()
