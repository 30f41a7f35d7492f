# The end-to-end fake NAS (tests/e2e/fake_nas.py) answers as the NAS web
# engineer's tests will drive it: a quick check of the fake on its own.
add_test(NAME e2e_fake_nas_smoke COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/e2e/nas_fake_smoke.py)
set_tests_properties(e2e_fake_nas_smoke PROPERTIES LABELS e2e TIMEOUT 120)
