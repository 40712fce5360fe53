# Word-list counting of 100 MB of English through the text pipeline and the
# word-list tree, beside `wc -w` on the same file.
add_executable(wordlist_bench ${CMAKE_CURRENT_SOURCE_DIR}/wordlist_bench.cpp)
target_link_libraries(wordlist_bench PRIVATE cv_engine_core Keelbox8 cvruntime)
