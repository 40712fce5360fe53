# How concordance lines are shown and exported.
target_sources(cv_engine_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/conc_display_export.cpp)

cv_add_gtest(conc_display_export_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/conc_display_export_test.cpp
  LIBS cv_engine_core Keelbox8 cvruntime)
