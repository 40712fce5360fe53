# Search engine: 100 MB searched for a word, a wildcard and a phrase, beside grep -c -w.
add_executable(search_bench ${CMAKE_CURRENT_SOURCE_DIR}/search_bench.cpp)
target_link_libraries(search_bench PRIVATE cvruntime)
