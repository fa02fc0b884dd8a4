# The image library: bitmap handles and the photo pipeline's pixel operations.
add_library(qp40_imglib STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ImgLib.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImgLibKernels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImgLibKernelsBaseline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImgLib_LinuxDef.cpp)
target_include_directories(qp40_imglib PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# The AVX2 and AVX-512 variants exist on x86-64 only.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  target_sources(qp40_imglib PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ImgLibKernelsAvx2.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ImgLibKernelsAvx512.cpp)
  target_compile_definitions(qp40_imglib PRIVATE QP40_IMGLIB_X86=1)
endif()
# The NEON variant on arm64, where Advanced SIMD is always present.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  target_sources(qp40_imglib PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ImgLibKernelsNeon.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/ImgLibKernelsNeonSharpen.cpp)
  target_compile_definitions(qp40_imglib PRIVATE QP40_IMGLIB_NEON=1)
endif()
# The pixel loops are worth full optimisation even in RelWithDebInfo; the AVX2
# and AVX-512 variants are only ever called after a run-time check of the
# processor.
set_source_files_properties(
  ${CMAKE_CURRENT_LIST_DIR}/ImgLibKernelsBaseline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImgLibKernelsAvx2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImgLibKernelsAvx512.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImgLibKernelsNeon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImgLibKernelsNeonSharpen.cpp
  PROPERTIES COMPILE_OPTIONS "$<$<NOT:$<CONFIG:Debug>>:-O3>")
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/ImgLibKernelsAvx2.cpp APPEND PROPERTY
  COMPILE_OPTIONS -mavx2)
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/ImgLibKernelsAvx512.cpp APPEND PROPERTY
  COMPILE_OPTIONS -mavx512f -mavx512vl -mavx512bw -mavx512dq -mavx512vbmi
  -mprefer-vector-width=512)
