# Tests of the stream decoder.
qp40_add_test(qp40_stream_decoder_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StreamDecoderTest.cpp
  LIBS qp40_stream_decoder qp40_protocol)
target_include_directories(qp40_stream_decoder_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
