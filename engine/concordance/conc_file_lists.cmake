# The source-text lists of a concordance: file list, unused texts, merge
# records and jump places.
target_sources(cv_engine_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/conc_file_lists.cpp)

cv_add_gtest(conc_file_lists_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/conc_file_lists_test.cpp
  LIBS cv_engine_core Keelbox8 cvruntime)
