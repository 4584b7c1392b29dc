# SPDX-License-Identifier: MIT
# Runs makeinfo and fails on any message it prints: makeinfo itself exits
# with 0 after warnings, which would let a broken cross-reference through.
execute_process(
  COMMAND ${MAKEINFO} --no-split -I ${INCLUDE_DIR} -o ${OUTPUT} ${SOURCE}
  RESULT_VARIABLE status
  ERROR_VARIABLE messages)
if(NOT status EQUAL 0 OR NOT messages STREQUAL "")
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "makeinfo failed:\n${messages}")
endif()
