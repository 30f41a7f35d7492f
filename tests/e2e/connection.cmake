# End to end: the connection screens worked with clicks and keys in the real
# program, against the fake Seafile server; screenshots in English and
# Hungarian go to e2e-output/connection/.
if(PALVORIA_E2E)
  add_test(NAME e2e_connection_ui
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/e2e/connection_ui_e2e.py
            --program $<TARGET_FILE:palvoria-admin-e2e> --out ${CMAKE_BINARY_DIR}/e2e-output)
  # Serial: one program window on the shared display at a time.
  set_tests_properties(e2e_connection_ui PROPERTIES LABELS e2e TIMEOUT 300 SKIP_RETURN_CODE 77
                       RUN_SERIAL TRUE)
endif()
