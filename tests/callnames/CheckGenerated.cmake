# Regenerates the name table from the data file and fails when it differs
# from the committed one (someone edited one without the other).
if(NOT EXISTS "${INPUT}")
  message("SKIPPED: no data file at ${INPUT}")
  return()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -DINPUT=${INPUT} -DFIXES=${FIXES} -DOUTPUT=${OUTPUT} -P ${GENERATOR}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the generator failed on ${INPUT}")
endif()
file(READ "${OUTPUT}" fresh)
file(READ "${COMMITTED}" committed)
if(NOT fresh STREQUAL committed)
  message(FATAL_ERROR "${COMMITTED} is not what the generator makes of ${INPUT}: run the generator again and commit its output")
endif()
