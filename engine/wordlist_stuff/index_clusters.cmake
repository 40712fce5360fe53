# From an open word-list index: look-ups, contexts and export; clusters and
# phrase frames.
target_sources(cv_engine_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/index_type_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/index_clusters.cpp)

cv_add_gtest(index_clusters_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/index_type_list_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/index_clusters_test.cpp
  LIBS cv_engine_core Keelbox8 cvruntime)
