# Word lists: the word-list result list, the counting tree and its buffer
# processor.
target_sources(cv_engine_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/wordlist_base.cpp)

cv_add_gtest(wordlist_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/wordlist_base_test.cpp
  LIBS cv_engine_core Keelbox8 cvruntime)
