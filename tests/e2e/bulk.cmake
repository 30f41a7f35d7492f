# End to end through the user interface: bulk offboarding from a user's detail
# and onboarding from the users tab of the real program, then the server tab's
# run log, against the fake Seafile server (tests/e2e/fake_seafile.py with its
# area modules; fake_bulk.py paces the run's requests). Screenshots in
# e2e-output/bulk/.
if(PALVORIA_E2E)
  add_test(NAME e2e_bulk_ui
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/e2e/bulk_ui_e2e.py
            --program $<TARGET_FILE:palvoria-admin-e2e> --out ${CMAKE_BINARY_DIR}/e2e-output/bulk)
  # The same run against a server that honours `reshare` on a transfer (the
  # fake's default version, 11.x, ignores it and keeps the shares).
  add_test(NAME e2e_bulk_ui_12
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/e2e/bulk_ui_e2e.py --server-version 12.0.4
            --program $<TARGET_FILE:palvoria-admin-e2e> --out ${CMAKE_BINARY_DIR}/e2e-output/bulk-12)
  # One program window on the shared display at a time.
  set_tests_properties(e2e_bulk_ui e2e_bulk_ui_12 PROPERTIES LABELS e2e TIMEOUT 300
                       SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
endif()
