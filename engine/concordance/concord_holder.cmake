# The concordance holder: the run over the chosen texts and its services.
target_sources(cv_engine_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/concord_holder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/concord_holder_collocs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/concord_holder_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/concord_notes.cpp)

cv_add_gtest(concord_holder_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/concord_holder_test.cpp
  LIBS cv_engine_core Keelbox8 cvruntime)

if(CV_BUILD_TESTS)
  # User filter libraries that the concordance tests bind by file name: one
  # drops lines, one throws.
  add_library(cv_conc_filter_drop MODULE ${CMAKE_CURRENT_LIST_DIR}/conc_filter_test_library.cpp)
  add_library(cv_conc_filter_throw MODULE ${CMAKE_CURRENT_LIST_DIR}/conc_filter_test_library.cpp)
  target_compile_definitions(cv_conc_filter_throw PRIVATE CONC_FILTER_THROWS=1)
  set_target_properties(cv_conc_filter_drop cv_conc_filter_throw PROPERTIES PREFIX "lib")
  add_dependencies(concord_holder_tests cv_conc_filter_drop cv_conc_filter_throw)
  target_compile_definitions(concord_holder_tests PRIVATE
    CONC_FILTER_DROP="$<TARGET_FILE:cv_conc_filter_drop>"
    CONC_FILTER_THROW="$<TARGET_FILE:cv_conc_filter_throw>")
endif()

cv_add_gtest(concord_holder_file_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/concord_holder_file_test.cpp
  LIBS cv_engine_core Keelbox8 cvruntime)
