target_sources(cvruntime PRIVATE ${CMAKE_CURRENT_LIST_DIR}/languages.cpp)
cv_add_gtest(languages_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/languages_test.cpp LIBS cvruntime)
