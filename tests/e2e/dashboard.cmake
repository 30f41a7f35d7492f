# End to end through the user interface: the server tab of the real program
# against the fake Seafile server (tests/e2e/fake_seafile.py with
# fake_dashboard.py). Screenshots in e2e-output/dashboard/.
if(PALVORIA_E2E)
  add_test(NAME e2e_dashboard_ui
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/e2e/dashboard_ui_e2e.py
            --program $<TARGET_FILE:palvoria-admin-e2e> --out ${CMAKE_BINARY_DIR}/e2e-output/dashboard)
  # One program window on the shared display at a time.
  set_tests_properties(e2e_dashboard_ui PROPERTIES LABELS e2e TIMEOUT 300
                       SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
endif()
