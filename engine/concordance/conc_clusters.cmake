# Concordance clusters.
target_sources(cv_engine_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/conc_clusters.cpp)

cv_add_gtest(conc_clusters_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/conc_clusters_test.cpp
  LIBS cv_engine_core Keelbox8 cvruntime)
