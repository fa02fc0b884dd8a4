# The image library: bitmap handles and the photo pipeline's pixel operations.
add_library(qp40_imglib STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ImgLib.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImgLibKernels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImgLib_LinuxDef.cpp)
target_include_directories(qp40_imglib PUBLIC ${CMAKE_CURRENT_LIST_DIR})
