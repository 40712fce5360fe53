# Search engine: search-word lists, patterns and the search-and-do engines.
target_sources(cvruntime PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/search_pattern.cpp
  ${CMAKE_CURRENT_LIST_DIR}/search_items.cpp
  ${CMAKE_CURRENT_LIST_DIR}/search_engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/search_stats_counter.cpp)

cv_add_gtest(search_engine_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/search_pattern_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/search_items_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/search_engine_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/search_stats_counter_test.cpp
  LIBS cvruntime)
