# The timeline list, its rows and compute steps.
target_sources(cv_engine_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/timeline.cpp)

cv_add_gtest(timeline_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/timeline_test.cpp
  LIBS cv_engine_core Keelbox8 cvruntime)
