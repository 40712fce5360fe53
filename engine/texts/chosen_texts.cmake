target_sources(cv_engine_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/chosen_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tag_swap_lists.cpp)

cv_add_gtest(chosen_texts_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/chosen_files_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tag_swap_lists_test.cpp
  LIBS cv_engine_core cvruntime)
