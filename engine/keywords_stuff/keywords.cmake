# Key words: one word list against a reference, the key-words holder and its files.
target_sources(cv_engine_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/keywords_base.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keywords_compute_one.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kw_compute_plots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kw_links.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kw_plots.cpp)

cv_add_gtest(keywords_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/keywords_compute_one_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/keywords_base_test.cpp
  LIBS cv_engine_core Keelbox8 cvruntime)

cv_add_gtest(kw_plots_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/kw_plots_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kw_links_test.cpp
  LIBS cv_engine_core Keelbox8 cvruntime)
