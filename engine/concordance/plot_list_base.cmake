# The marks of a plot row and the base of the plot lists.
target_sources(cv_engine_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/general_plot_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plot_list_base.cpp)

cv_add_gtest(plot_list_base_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/general_plot_data_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/plot_list_base_test.cpp
  LIBS cv_engine_core Keelbox8 cvruntime)
