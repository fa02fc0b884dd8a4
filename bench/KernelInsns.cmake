# The instruction-count driver of the pixel loops (docs/performance.md): a
# plain program, so it builds for arm64 too, where it runs under qemu-user;
# it links the filter's library for the ICC table step.
if(TARGET qp40_filter)
  # The tests' one pixel at a time reference, for the scalar counts.
  add_executable(qp40-kernel-insns ${CMAKE_CURRENT_LIST_DIR}/KernelInsns.cpp
                 ${PROJECT_SOURCE_DIR}/tests/Filters/Common/ImgLibReference.cpp)
  target_include_directories(qp40-kernel-insns PRIVATE ${PROJECT_SOURCE_DIR}/tests/Filters/Common)
  target_link_libraries(qp40-kernel-insns PRIVATE qp40_imglib qp40_filter)
endif()
