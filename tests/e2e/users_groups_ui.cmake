# End to end through the user interface: the users tab and the groups tab of
# the real program, clicked and typed into through WebDriver, against the fake
# Seafile server (tests/e2e/fake_seafile.py). Screenshots in e2e-output/.
if(PALVORIA_E2E)
  add_test(NAME e2e_users_ui
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/e2e/users_ui_e2e.py
            --program $<TARGET_FILE:palvoria-admin-e2e> --out ${CMAKE_BINARY_DIR}/e2e-output/users)
  add_test(NAME e2e_groups_ui
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/e2e/groups_ui_e2e.py
            --program $<TARGET_FILE:palvoria-admin-e2e> --out ${CMAKE_BINARY_DIR}/e2e-output/groups)
  # One program window on the shared display at a time.
  set_tests_properties(e2e_users_ui e2e_groups_ui PROPERTIES LABELS e2e TIMEOUT 300
                       SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
endif()
