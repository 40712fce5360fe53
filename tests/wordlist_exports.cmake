# Word lists through the engine's exports, read back with readers of their own.
cv_add_gtest(wordlist_exports_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wordlist_exports_test.cpp
  LIBS cv_engine_core Keelbox8 cvruntime)
if(TARGET wordlist_exports_tests)
  add_dependencies(wordlist_exports_tests CV8_General_API_DLL Keelbox8)
endif()
