# Spreadsheets (.xlsx) on libxlsxwriter.
target_sources(cvplatform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/spreadsheet.cpp)

cv_add_gtest(spreadsheet_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/spreadsheet_test.cpp
  LIBS cvruntime)
