# End to end: the library commands through invoke against the fake Seafile
# server (tests/e2e/fake_libraries.py), with native dialogs answered by the test.
if(PALVORIA_E2E)
  add_test(NAME e2e_libraries
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/e2e/libraries_e2e.py
            --program $<TARGET_FILE:palvoria-admin-e2e> --out ${CMAKE_BINARY_DIR}/e2e-output/libraries)
  # One program window on the shared display at a time.
  set_tests_properties(e2e_libraries PROPERTIES LABELS e2e TIMEOUT 300 SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
endif()
