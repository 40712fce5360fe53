# The concordance plot.
target_sources(cv_engine_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/conc_plot.cpp)

cv_add_gtest(conc_plot_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/conc_plot_test.cpp
  LIBS cv_engine_core Keelbox8 cvruntime)
