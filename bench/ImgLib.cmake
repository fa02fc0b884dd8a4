# Image library benchmarks on a 1844 x 2436 photo-like picture.
find_package(benchmark REQUIRED)
if(TARGET qp40_imglib)
  add_executable(bench_imglib ${CMAKE_CURRENT_LIST_DIR}/ImgLibBench.cpp)
  target_link_libraries(bench_imglib PRIVATE qp40_imglib benchmark::benchmark)
endif()
