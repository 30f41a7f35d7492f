# End to end: library shares, links, the share map, one account's access and
# the XLSX report through invoke, against the fake Seafile server's seeded
# shares and links (tests/e2e/fake_shares.py).
if(PALVORIA_E2E)
  add_test(NAME e2e_shares
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/e2e/shares_e2e.py
            --program $<TARGET_FILE:palvoria-admin-e2e> --out ${CMAKE_BINARY_DIR}/e2e-output/shares-commands)
  set_tests_properties(e2e_shares PROPERTIES LABELS e2e TIMEOUT 300 SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
endif()
