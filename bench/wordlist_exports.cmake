# Word lists, an index and its clusters through the engine's exports (the
# library loaded as a host loads it), beside `wc -w` and Python's Counter on
# the same files: the KJV repeated, a million distinct words, a Zipf corpus.
add_executable(wordlist_exports_bench ${CMAKE_CURRENT_SOURCE_DIR}/wordlist_exports_bench.cpp)
target_link_libraries(wordlist_exports_bench PRIVATE ${CMAKE_DL_LIBS})
target_compile_definitions(wordlist_exports_bench PRIVATE CV_LIB_DIR="${CMAKE_LIBRARY_OUTPUT_DIRECTORY}")
add_dependencies(wordlist_exports_bench CV8_General_API_DLL Keelbox8)
