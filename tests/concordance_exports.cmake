# Concordances through the engine's exports, checked against an independent search.
cv_add_gtest(concordance_exports_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/concordance_exports_test.cpp
  LIBS cv_engine_core Keelbox8 cvruntime)
if(TARGET concordance_exports_tests)
  add_dependencies(concordance_exports_tests CV8_General_API_DLL Keelbox8)
endif()
