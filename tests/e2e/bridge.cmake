# End to end: answers reach only the page load that made the call (slow calls
# in flight across a reload, against the fake Seafile server).
if(PALVORIA_E2E)
  add_test(NAME e2e_bridge_reload
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/e2e/bridge_reload_e2e.py
            --program $<TARGET_FILE:palvoria-admin-e2e> --out ${CMAKE_BINARY_DIR}/e2e-output/bridge-reload)
  set_tests_properties(e2e_bridge_reload PROPERTIES LABELS e2e TIMEOUT 300 SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
endif()
