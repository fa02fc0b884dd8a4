# The raster filter rastertoqp40: everything but main in qp40_filter, so the
# page loop runs in tests and benchmarks; the model's sources are added by
# src/Filters/QP-40/QP40.cmake.
find_package(Cups REQUIRED)
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)

add_library(qp40_filter STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Common.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ColorTransform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IccLut.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IccLutKernels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IccTableCache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IccCacheTool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PhotoImageBuffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PhotoPrinterDevice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RasterToQp40.cpp)
target_include_directories(qp40_filter PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qp40_filter PUBLIC qp40_imglib qp40_protocol qp40_paths qp40_shared_folder Cups::Cups
                      PkgConfig::LCMS2)

# The ICC tables' vector loops, as the image library's: full optimisation,
# each variant called only after a run-time check of the processor.
set_source_files_properties(
  ${CMAKE_CURRENT_LIST_DIR}/IccLutKernels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IccLutKernelsAvx2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IccLutKernelsAvx512.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IccLutKernelsNeon.cpp
  PROPERTIES COMPILE_OPTIONS "$<$<NOT:$<CONFIG:Debug>>:-O3>")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  target_sources(qp40_filter PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/IccLutKernelsAvx2.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IccLutKernelsAvx512.cpp)
  target_compile_definitions(qp40_filter PRIVATE QP40_ICC_X86=1)
  set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/IccLutKernelsAvx2.cpp APPEND PROPERTY
    COMPILE_OPTIONS -mavx2)
  set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/IccLutKernelsAvx512.cpp APPEND PROPERTY
    COMPILE_OPTIONS -mavx512f -mavx512vl -mavx512bw -mavx512dq -mavx512vbmi)
endif()
# The NEON loops on arm64, where Advanced SIMD is always present.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  target_sources(qp40_filter PRIVATE ${CMAKE_CURRENT_LIST_DIR}/IccLutKernelsNeon.cpp)
  target_compile_definitions(qp40_filter PRIVATE QP40_ICC_NEON=1)
endif()

add_executable(rastertoqp40 ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(rastertoqp40 PRIVATE qp40_filter)
# The same folder as qp40::paths::kCupsFilter, whatever the distribution's libdir.
install(TARGETS rastertoqp40 RUNTIME DESTINATION ${QP40_CUPS_SERVERBIN_DIR}/filter)

# Root's maker of the ICC table cache (Paths.h kIccCacheTool).
add_executable(qp40-icc-cache ${CMAKE_CURRENT_LIST_DIR}/IccCacheMain.cpp)
target_link_libraries(qp40-icc-cache PRIVATE qp40_filter)
install(TARGETS qp40-icc-cache RUNTIME DESTINATION lib/morvane/qp40)
