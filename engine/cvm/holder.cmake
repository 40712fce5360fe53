# The holder base, the parts of its results files and the text statistics.
target_sources(cv_engine_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/holder_parts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/results_file_parts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stats_unit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/work_derived.cpp)

cv_add_gtest(holder_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/results_file_parts_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/stats_unit_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/work_derived_test.cpp
  LIBS cv_engine_core Keelbox8 cvruntime)
