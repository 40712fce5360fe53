# Concordance lines: the line records, the row class and the line stream.
target_sources(cv_engine_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/concord_base.cpp)

cv_add_gtest(concord_base_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/concord_base_test.cpp
  LIBS cv_engine_core Keelbox8 cvruntime)
