# Detailed consistency: several saved word lists compared word by word, and
# the word-list holder's work on saved lists.
target_sources(cv_engine_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/detailed_consist.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wordlist_comparisons.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wordlist_operations.cpp)

cv_add_gtest(detailed_consist_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/detailed_consist_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wordlist_comparisons_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wordlist_operations_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wordlist_lemmas_test.cpp
  LIBS cv_engine_core Keelbox8 cvruntime)
