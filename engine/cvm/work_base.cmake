target_sources(cv_engine_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/work_base.cpp)

cv_add_gtest(work_base_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/work_base_test.cpp
  LIBS cv_engine_core cvruntime)
