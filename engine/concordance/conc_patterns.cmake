# Patterns.
target_sources(cv_engine_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/conc_patterns.cpp)

cv_add_gtest(conc_patterns_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/conc_patterns_test.cpp
  LIBS cv_engine_core Keelbox8 cvruntime)
