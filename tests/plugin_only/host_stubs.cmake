# Writes a C file defining every symbol overlay.plg imports other than the C library's
# (versioned) ones, as a function that records its call and returns 0 (null, nothing found).
execute_process(COMMAND ${NM} -D --undefined-only ${PLUGIN}
                OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} failed on ${PLUGIN}")
endif()
string(REGEX MATCHALL "[ \t]U [A-Za-z_][A-Za-z0-9_]*[@\n]" imports "${listing}\n")
set(body "/* Generated from the imports of ${PLUGIN}. */\nlong StubCalled(const char* name);\n")
foreach(line IN LISTS imports)
  if(line MATCHES "U ([A-Za-z0-9_]+)\n")
    string(APPEND body "long ${CMAKE_MATCH_1}(void) { return StubCalled(\"${CMAKE_MATCH_1}\"); }\n")
  endif()
endforeach()
file(WRITE ${OUT}.new "${body}")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
