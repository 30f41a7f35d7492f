# The end-to-end fake NAS (tests/e2e/fake_nas.py) answers as the NAS web
# engineer's tests will drive it: a quick check of the fake on its own.
add_test(NAME e2e_fake_nas_smoke COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/e2e/nas_fake_smoke.py)
set_tests_properties(e2e_fake_nas_smoke PROPERTIES LABELS e2e TIMEOUT 120)
# The NAS tab through the user interface: set-up, certificate trust, a
# one-time code, browsing and the file changes against the fake NAS.
if(PALVORIA_E2E)
  add_test(NAME e2e_nas_ui
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/e2e/nas_ui_e2e.py
            --program $<TARGET_FILE:palvoria-admin-e2e> --out ${CMAKE_BINARY_DIR}/e2e-output/nas)
  set_tests_properties(e2e_nas_ui PROPERTIES LABELS e2e TIMEOUT 300 SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
endif()
# The NAS file commands' local refusals (the root itself above all) through
# invoke in the real program.
if(PALVORIA_E2E)
  add_test(NAME e2e_nas_commands
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/e2e/nas_commands_e2e.py
            --program $<TARGET_FILE:palvoria-admin-e2e> --out ${CMAKE_BINARY_DIR}/e2e-output/nas-commands)
  set_tests_properties(e2e_nas_commands PROPERTIES LABELS e2e TIMEOUT 300 SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
endif()
