# The word-list index: its four files and the index handler that builds,
# opens and saves them.
target_sources(cv_engine_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/wordlist_index_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/index_handler.cpp)

cv_add_gtest(wordlist_index_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/wordlist_index_files_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/index_handler_test.cpp
  LIBS cv_engine_core Keelbox8 cvruntime)
