# Tests of the stream decoder.
qp40_add_test(qp40_stream_decoder_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StreamDecoderTest.cpp
  LIBS qp40_stream_decoder qp40_protocol)
target_include_directories(qp40_stream_decoder_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})

# The program as users run it.
qp40_add_test(qp40_decode_program_test LABEL integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DecodeProgramTest.cpp
  LIBS qp40_protocol)
target_include_directories(qp40_decode_program_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(qp40_decode_program_test PRIVATE QP40_DECODE="$<TARGET_FILE:qp40-decode>")
add_dependencies(qp40_decode_program_test qp40-decode)
if(CMAKE_CROSSCOMPILING_EMULATOR)
  # The cross-built program is started through the emulator.
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
  target_compile_definitions(qp40_decode_program_test PRIVATE QP40_PROGRAM_EMULATOR="${emulator}")
endif()
