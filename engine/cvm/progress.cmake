# Progress reports and codes posted to the shell and the tool's own window.
target_sources(cv_engine_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/progress.cpp)

cv_add_gtest(progress_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/progress_test.cpp
  LIBS cv_engine_core Keelbox8 cvruntime)
