# Line capture: the character work over raw character and kind arrays.
target_sources(cv_engine_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/line_capture.cpp)

cv_add_gtest(line_capture_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/line_capture_test.cpp
  LIBS cv_engine_core cvruntime)
