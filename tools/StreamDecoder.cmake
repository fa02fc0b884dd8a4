# Stream decoder: checks a QP-40 command stream, groups it into prints and
# decodes their planes; the library serves the tests and the emulated printer.
find_package(PNG REQUIRED)

add_library(qp40_stream_decoder STATIC ${CMAKE_CURRENT_LIST_DIR}/StreamDecoder/StreamDecoder.cpp)
target_include_directories(qp40_stream_decoder PUBLIC ${CMAKE_CURRENT_LIST_DIR}/StreamDecoder)
target_link_libraries(qp40_stream_decoder PUBLIC PNG::PNG)

add_executable(qp40-decode ${CMAKE_CURRENT_LIST_DIR}/StreamDecoder/main.cpp)
target_link_libraries(qp40-decode PRIVATE qp40_stream_decoder)
