# Concordance of a frequent word and of a phrase over 100 MB of English, lines
# with their context kept, beside rg and grep counting the same file.
add_executable(concordance_bench ${CMAKE_CURRENT_SOURCE_DIR}/concordance_bench.cpp)
target_link_libraries(concordance_bench PRIVATE cv_engine_core Keelbox8 cvruntime)
