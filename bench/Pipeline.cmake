# The filter's whole jobs with one and more threads, 6x9 and 600 dpi pages,
# and the raster maker for measuring the real program.
find_package(benchmark REQUIRED)
if(TARGET qp40_filter)
  add_executable(qp40-bench-raster ${CMAKE_CURRENT_LIST_DIR}/MakeRaster.cpp)
  target_link_libraries(qp40-bench-raster PRIVATE qp40_filter)
endif()
if(TARGET qp40_filter)
  add_executable(bench_pipeline ${CMAKE_CURRENT_LIST_DIR}/PipelineBench.cpp)
  target_link_libraries(bench_pipeline PRIVATE qp40_filter benchmark::benchmark)
endif()
