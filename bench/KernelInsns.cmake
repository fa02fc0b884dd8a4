# The instruction-count driver of the pixel loops (docs/performance.md): a
# plain program, so it builds for arm64 too, where it runs under qemu-user.
if(TARGET qp40_imglib)
  add_executable(qp40-kernel-insns ${CMAKE_CURRENT_LIST_DIR}/KernelInsns.cpp)
  target_link_libraries(qp40-kernel-insns PRIVATE qp40_imglib)
endif()
