# Script step (cmake -P): builds the web interface, compresses every file of
# web/dist with brotli and generates the embedded file table.
# Inputs: WEB_DIR, OUT_DIR, EMBEDGEN.
if(NOT EXISTS ${WEB_DIR}/node_modules AND EXISTS ${WEB_DIR}/package-lock.json)
  execute_process(COMMAND npm ci --no-audit --no-fund --loglevel=error
    WORKING_DIRECTORY ${WEB_DIR} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${WEB_DIR}")
  endif()
endif()

execute_process(COMMAND npm run build WORKING_DIRECTORY ${WEB_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the web build (npm run build) failed")
endif()

set(packed_dir ${OUT_DIR}/web-br)
file(REMOVE_RECURSE ${packed_dir})
file(GLOB_RECURSE dist_files RELATIVE ${WEB_DIR}/dist ${WEB_DIR}/dist/*)
foreach(rel IN LISTS dist_files)
  get_filename_component(sub ${packed_dir}/${rel} DIRECTORY)
  file(MAKE_DIRECTORY ${sub})
  # --no-copy-stat: the output's time stamp is now, so the build stays ordered.
  execute_process(COMMAND brotli -q 11 --no-copy-stat -f -o ${packed_dir}/${rel}.br ${WEB_DIR}/dist/${rel}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "brotli failed on ${rel}")
  endif()
endforeach()

execute_process(COMMAND ${EMBEDGEN} ${OUT_DIR}/embedded_assets.cpp ${WEB_DIR}/dist ${packed_dir}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "generating the embedded file table failed")
endif()
