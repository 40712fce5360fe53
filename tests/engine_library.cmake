cv_add_gtest(engine_library_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_library_test.cpp
  LIBS cvruntime)
if(TARGET engine_library_tests)
  add_dependencies(engine_library_tests CV8_General_API_DLL Keelbox8)
endif()

cv_add_gtest(keywords_exports_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/keywords_exports_test.cpp
  LIBS cvruntime)
if(TARGET keywords_exports_tests)
  add_dependencies(keywords_exports_tests CV8_General_API_DLL Keelbox8)
endif()

cv_add_gtest(collocates_exports_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/collocates_exports_test.cpp
  LIBS cvruntime)
if(TARGET collocates_exports_tests)
  add_dependencies(collocates_exports_tests CV8_General_API_DLL Keelbox8)
endif()

cv_add_gtest(word_forms_exports_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/word_forms_exports_test.cpp
  LIBS cvruntime)
if(TARGET word_forms_exports_tests)
  add_dependencies(word_forms_exports_tests CV8_General_API_DLL Keelbox8)
endif()
