# End to end: profiles and server sessions through invoke, against a fake
# Seafile server (Python, HTTPS with a throwaway CA named by PALVORIA_E2E_CA).
if(PALVORIA_E2E)
  add_test(NAME e2e_sessions
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/e2e/sessions_e2e.py
            --program $<TARGET_FILE:palvoria-admin-e2e> --out ${CMAKE_BINARY_DIR}/e2e-output)
  set_tests_properties(e2e_sessions PROPERTIES LABELS e2e TIMEOUT 300 SKIP_RETURN_CODE 77)
endif()
