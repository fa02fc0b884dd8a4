# The end-to-end test: lp -> private cupsd -> rastertoqp40 -> qelbackend ->
# emulated QP-40 on umockdev. It needs every built part of the print path;
# until they all exist it is not defined.
if(TARGET rastertoqp40 AND TARGET qelbackend AND TARGET qp40-emulator
   AND TARGET qp40_stream_decoder AND TARGET qp40_private_cups)
  qp40_add_test(end_to_end_test LABEL integration
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/EndToEndTest.cpp
    LIBS qp40_private_cups qp40_stream_decoder)
  target_compile_definitions(end_to_end_test PRIVATE
    QP40_FILTER="$<TARGET_FILE:rastertoqp40>"
    QP40_BACKEND="$<TARGET_FILE:qelbackend>"
    QP40_EMULATOR="$<TARGET_FILE:qp40-emulator>"
    QP40_PPD_GZ="${PROJECT_BINARY_DIR}/packaging/QP-40.gz")
  # The programs it installs into the private cupsd are part of the test.
  add_dependencies(end_to_end_test rastertoqp40 qelbackend qp40-emulator qp40_ppd)
  if(TARGET qp40_icc_profile)
    target_compile_definitions(end_to_end_test PRIVATE
      QP40_ICC_PROFILE="${PROJECT_BINARY_DIR}/packaging/QP4_0101.icc")
    add_dependencies(end_to_end_test qp40_icc_profile)
  endif()
endif()

# The demo's print program (scripts/demo): the same rig, one photo, and
# the printer's output left in a folder.
if(TARGET rastertoqp40 AND TARGET qelbackend AND TARGET qp40-emulator
   AND TARGET qp40_stream_decoder AND TARGET qp40_private_cups)
  add_executable(qp40-print-demo ${CMAKE_CURRENT_LIST_DIR}/PrintDemo.cpp)
  target_link_libraries(qp40-print-demo PRIVATE qp40_private_cups qp40_stream_decoder)
  target_compile_definitions(qp40-print-demo PRIVATE
    QP40_FILTER="$<TARGET_FILE:rastertoqp40>"
    QP40_BACKEND="$<TARGET_FILE:qelbackend>"
    QP40_EMULATOR="$<TARGET_FILE:qp40-emulator>"
    QP40_PPD_GZ="${PROJECT_BINARY_DIR}/packaging/QP-40.gz")
  add_dependencies(qp40-print-demo rastertoqp40 qelbackend qp40-emulator qp40_ppd)
  if(TARGET qp40_icc_profile)
    target_compile_definitions(qp40-print-demo PRIVATE
      QP40_ICC_PROFILE="${PROJECT_BINARY_DIR}/packaging/QP4_0101.icc")
    add_dependencies(qp40-print-demo qp40_icc_profile)
  endif()
endif()

# The PPD as CUPS reads it and as the filter's own reader reads it.
if(TARGET qp40_filter)
  qp40_add_test(ppd_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/PpdTest.cpp
    LIBS qp40_filter cups)
  target_compile_definitions(ppd_test PRIVATE
    QP40_PPD_GZ="${PROJECT_BINARY_DIR}/packaging/QP-40.gz")
  add_dependencies(ppd_test qp40_ppd)
endif()
