# From an open word-list index: look-ups, contexts and export; clusters and
# phrase frames; the jump places they share with the concordances.
target_sources(cv_engine_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/concord_jump_to.cpp
  ${CMAKE_CURRENT_LIST_DIR}/index_type_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/index_clusters.cpp)

cv_add_gtest(index_clusters_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/index_type_list_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/index_clusters_test.cpp
  LIBS cv_engine_core Keelbox8 cvruntime)
