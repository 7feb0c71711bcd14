# Runs overlay-play with ARGS and checks its exit status, that a failure says one line on
# standard error, and (when OUTPUT is given) its standard output.
execute_process(COMMAND ${PLAY} ${ARGS} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status STREQUAL STATUS)
  message(FATAL_ERROR "exit status ${status}, expected ${STATUS}\n${out}${err}")
endif()
if(NOT STATUS STREQUAL "0" AND NOT err MATCHES "^overlay-play: [^\n]+\n$")
  message(FATAL_ERROR "expected one line 'overlay-play: ...' on standard error, got:\n${err}")
endif()
if(OUTPUT AND NOT out STREQUAL "${OUTPUT}\n")
  message(FATAL_ERROR "standard output:\n${out}expected:\n${OUTPUT}\n")
endif()
