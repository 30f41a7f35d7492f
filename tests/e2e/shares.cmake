# End to end through the user interface: the shares tab (share map with its
# progress, the grid, the report export read back) and the access panel of the
# user detail, against the fake Seafile server. Screenshots in e2e-output/shares/.
if(PALVORIA_E2E)
  add_test(NAME e2e_shares_ui
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/e2e/shares_ui_e2e.py
            --program $<TARGET_FILE:palvoria-admin-e2e> --out ${CMAKE_BINARY_DIR}/e2e-output/shares)
  # One program window on the shared display at a time.
  set_tests_properties(e2e_shares_ui PROPERTIES LABELS e2e TIMEOUT 300 SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
endif()
