# The concordance list: the lines of a concordance, their sorts and streams.
target_sources(cv_engine_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/concord_list.cpp)

cv_add_gtest(concord_list_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/concord_list_test.cpp
  LIBS cv_engine_core Keelbox8 cvruntime)
