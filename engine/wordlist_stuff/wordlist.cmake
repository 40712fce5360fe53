# Word lists: the word-list result list, the counting tree and its buffer
# processor.
target_sources(cv_engine_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/wordlist_base.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keyword_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wordlist_holder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wordlist_holder_index.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wordlist_tree_u.cpp)

cv_add_gtest(wordlist_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/wordlist_base_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/keyword_list_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wordlist_holder_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wordlist_holder_index_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wordlist_tree_u_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wordlist_export_test.cpp
  LIBS cv_engine_core Keelbox8 cvruntime)

if(CV_BUILD_TESTS)
  # The user filter library that the word-list tests bind by file name.
  add_library(cv_wordlist_filter_test_library MODULE ${CMAKE_CURRENT_LIST_DIR}/wordlist_filter_test_library.cpp)
  set_target_properties(cv_wordlist_filter_test_library PROPERTIES PREFIX "lib")
  add_dependencies(wordlist_tests cv_wordlist_filter_test_library)
endif()
