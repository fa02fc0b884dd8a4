# The raster filter's page pipeline, ICC step and whole job, in-process.
find_package(benchmark REQUIRED)
if(TARGET qp40_filter)
  add_executable(bench_filter ${CMAKE_CURRENT_LIST_DIR}/FilterBench.cpp)
  target_link_libraries(bench_filter PRIVATE qp40_filter qp40_test_icc_profiles benchmark::benchmark)
endif()
