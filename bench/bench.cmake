find_package(benchmark QUIET)
