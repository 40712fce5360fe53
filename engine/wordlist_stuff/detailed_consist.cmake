# Detailed consistency: several saved word lists compared word by word.
target_sources(cv_engine_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/detailed_consist.cpp)

cv_add_gtest(detailed_consist_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/detailed_consist_test.cpp
  LIBS cv_engine_core Keelbox8 cvruntime)
