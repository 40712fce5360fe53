target_sources(cvruntime PRIVATE ${CMAKE_CURRENT_LIST_DIR}/calendar.cpp)
target_sources(cvruntime PRIVATE ${CMAKE_CURRENT_LIST_DIR}/byte_divisions.cpp)
target_sources(cvruntime PRIVATE ${CMAKE_CURRENT_LIST_DIR}/web_colours.cpp)

cv_add_gtest(calendar_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/calendar_test.cpp
  LIBS cvruntime)
