# Stream decoding, the emulated printer's intake and the preview writer.
find_package(benchmark REQUIRED)
if(TARGET qp40_stream_decoder AND TARGET qp40_emulated_printer)
  add_executable(bench_stream_decoder ${CMAKE_CURRENT_LIST_DIR}/StreamDecoderBench.cpp)
  target_include_directories(bench_stream_decoder PRIVATE ${PROJECT_SOURCE_DIR}/tests/tools)
  target_link_libraries(bench_stream_decoder PRIVATE qp40_stream_decoder qp40_emulated_printer
                                                     qp40_protocol benchmark::benchmark)
endif()
