# The photo library's steps (decode, orient, colour, resample) one by one and
# the whole photo page, on a 24-megapixel camera-like JPEG made in memory.
find_package(benchmark REQUIRED)
if(TARGET qp40_photo AND TARGET qp40_photo_fixtures)
  add_executable(bench_photo ${CMAKE_CURRENT_LIST_DIR}/PhotoBench.cpp)
  target_link_libraries(bench_photo PRIVATE qp40_photo qp40_photo_fixtures benchmark::benchmark)
endif()
