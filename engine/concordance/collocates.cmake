# Collocates of a concordance: rows, counting over the lines, columns, sorts,
# streams; association values against a reference word list.
target_sources(cv_engine_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/collocates.cpp)

cv_add_gtest(collocates_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/collocates_test.cpp
  LIBS cv_engine_core Keelbox8 cvruntime)

target_sources(cv_engine_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/colloc_association.cpp)

cv_add_gtest(colloc_association_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/colloc_association_test.cpp
  LIBS cv_engine_core Keelbox8 cvruntime)

target_sources(cv_engine_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/colloc_whole_list.cpp)

cv_add_gtest(colloc_whole_list_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/colloc_whole_list_test.cpp
  LIBS cv_engine_core Keelbox8 cvruntime)

cv_add_gtest(concord_holder_collocs_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/concord_holder_collocs_test.cpp
  LIBS cv_engine_core Keelbox8 cvruntime)
