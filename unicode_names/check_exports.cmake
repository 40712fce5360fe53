# Fails unless the library at LIB defines exactly one dynamic symbol,
# CardinalToUnicodeName. Run with -DNM=<nm> -DLIB=<library>.
execute_process(COMMAND ${NM} -D --defined-only ${LIB}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIB}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(names)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND names ${name})
endforeach()
if(NOT names STREQUAL "CardinalToUnicodeName")
  message(FATAL_ERROR "unexpected exports of ${LIB}: ${names}")
endif()
