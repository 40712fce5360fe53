# Exports of result lists (text, XML, spreadsheet, RTF) and the batch save and zip.
target_sources(cv_engine_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/list_export.cpp
  ${CMAKE_CURRENT_LIST_DIR}/batch_save_zip.cpp)

cv_add_gtest(list_export_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/list_export_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/batch_save_zip_test.cpp
  LIBS cv_engine_core Keelbox8 cvruntime)
