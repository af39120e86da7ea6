find_package(benchmark REQUIRED)

add_executable(sort-bench SortBench.cpp)
target_link_libraries(sort-bench PRIVATE talvento_results benchmark::benchmark talvento_options)
