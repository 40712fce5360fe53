# What is computed from an opened word-list index: the moving window and the
# relationships between words.
target_sources(cv_engine_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/index_moving_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/index_relationships.cpp)

cv_add_gtest(index_derived_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/index_moving_window_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/index_relationships_test.cpp
  LIBS cv_engine_core Keelbox8 cvruntime)
