# The real program on a Hungarian desktop (LANG=hu_HU.UTF-8, a decimal
# comma): server replies and NAS progress with fractions, through the user
# interface.
if(PALVORIA_E2E)
  add_test(NAME e2e_desktop_locale
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/e2e/desktop_locale_e2e.py
            --program $<TARGET_FILE:palvoria-admin-e2e> --out ${CMAKE_BINARY_DIR}/e2e-output/desktop-locale)
  set_tests_properties(e2e_desktop_locale PROPERTIES LABELS e2e TIMEOUT 300 SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
endif()
