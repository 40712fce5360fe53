# Settings files in the INI format.
target_sources(cvplatform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ini_file.cpp)

cv_add_gtest(ini_file_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ini_file_test.cpp
  LIBS cvruntime)
