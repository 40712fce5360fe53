# Counting tree: keys counted per second in sorted and shuffled order, with
# std::map counting the same keys as the baseline.
if(benchmark_FOUND)
  add_executable(counting_tree_bench ${CMAKE_CURRENT_SOURCE_DIR}/counting_tree_bench.cpp)
  target_link_libraries(counting_tree_bench PRIVATE cv_engine_core cvruntime benchmark::benchmark)
endif()
