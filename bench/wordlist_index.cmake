# Building a word-list index of 100 MB of English beside the plain word-list
# run on the same file.
add_executable(wordlist_index_bench ${CMAKE_CURRENT_SOURCE_DIR}/wordlist_index_bench.cpp)
target_link_libraries(wordlist_index_bench PRIVATE cv_engine_core Keelbox8 cvruntime)
