# Key words of two word lists of many types (650,000 by default), beside a
# Python log-likelihood computation over two dictionaries of the same counts.
add_executable(keywords_bench ${CMAKE_CURRENT_SOURCE_DIR}/keywords_bench.cpp)
target_link_libraries(keywords_bench PRIVATE cv_engine_core Keelbox8 cvruntime)
