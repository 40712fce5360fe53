# Spreadsheet export of a word list of a million rows (time and memory).
add_executable(list_export_bench ${CMAKE_CURRENT_SOURCE_DIR}/list_export_bench.cpp)
target_link_libraries(list_export_bench PRIVATE cv_engine_core Keelbox8 cvruntime)
