target_sources(cvruntime PRIVATE ${CMAKE_CURRENT_LIST_DIR}/statistics.cpp)

cv_add_gtest(statistics_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/statistics_test.cpp
  LIBS cvruntime)
