# Character-name library: names per second over all code points.
if(benchmark_FOUND)
  add_executable(unicode_names_bench ${CMAKE_CURRENT_SOURCE_DIR}/unicode_names_bench.cpp)
  target_link_libraries(unicode_names_bench PRIVATE CV8UnicodeNames benchmark::benchmark)
endif()
