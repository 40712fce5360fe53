# Counting tree, user list reader and HTML entities, batch procedures, the
# Wine guard, the saved-file tests and the framework's start-up state.
target_sources(cv_engine_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/general_trees.cpp
  ${CMAKE_CURRENT_LIST_DIR}/simple_user_text_file_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/html_utils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/batch_procs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chosen_files_base_types.cpp
  ${CMAKE_CURRENT_LIST_DIR}/multi_tool_base.cpp
  ${CMAKE_CURRENT_LIST_DIR}/texts_framework_state.cpp)

cv_add_gtest(texts_foundation_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/general_trees_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/html_utils_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/batch_procs_test.cpp
  LIBS cv_engine_core cvruntime)
