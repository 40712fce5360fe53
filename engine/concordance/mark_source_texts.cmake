# Marking source texts at concordance hits.
target_sources(cv_engine_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/mark_source_texts.cpp)

cv_add_gtest(mark_source_texts_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mark_source_texts_test.cpp
  LIBS cv_engine_core Keelbox8 cvruntime)
