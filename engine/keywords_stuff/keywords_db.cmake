# The key-word database: its list, rows, associates, timeline, build and analyses.
target_sources(cv_engine_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/keywords_db_base.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keywords_db_build.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keywords_db_analyses.cpp)

cv_add_gtest(keywords_db_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/keywords_db_base_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/keywords_db_build_test.cpp
  LIBS cv_engine_core Keelbox8 cvruntime)
