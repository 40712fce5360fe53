target_sources(cvruntime PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/grid_headings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lem_match_stop_rel_lists.cpp
  ${CMAKE_CURRENT_LIST_DIR}/list_bases.cpp)

cv_add_gtest(list_bases_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/list_bases_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lem_match_stop_rel_lists_test.cpp
  LIBS cvruntime)
