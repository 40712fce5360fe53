# Counting tree, user list reader and HTML entities, batch procedures, the
# Wine guard and the saved-file tests.
target_sources(cv_engine_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/general_trees.cpp)

cv_add_gtest(texts_foundation_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/general_trees_test.cpp
  LIBS cv_engine_core cvruntime)
