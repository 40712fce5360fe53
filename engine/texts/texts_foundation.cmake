# Counting tree, user list reader and HTML entities, batch procedures, the
# Wine guard and the saved-file tests.
target_sources(cv_engine_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/general_trees.cpp
  ${CMAKE_CURRENT_LIST_DIR}/simple_user_text_file_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/html_utils.cpp)

cv_add_gtest(texts_foundation_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/general_trees_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/html_utils_test.cpp
  LIBS cv_engine_core cvruntime)
