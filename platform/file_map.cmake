# Read-only whole-file maps (the word-list index reads through them).
target_sources(cvruntime PRIVATE ${CMAKE_CURRENT_LIST_DIR}/file_map.cpp)

cv_add_gtest(file_map_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/file_map_test.cpp
  LIBS cvruntime)
