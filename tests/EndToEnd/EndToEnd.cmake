# The end-to-end test: lp -> private cupsd -> rastertoqp40 -> qelbackend ->
# emulated QP-40 on umockdev. It needs every built part of the print path;
# until they all exist it is not defined.
if(TARGET rastertoqp40 AND TARGET qelbackend AND TARGET qp40-emulator
   AND TARGET qp40_stream_decoder AND TARGET qp40_private_cups)
  # The built programs a target installs into the private cupsd (see
  # BuiltPrintPath.h); they are part of what it runs.
  function(qp40_use_print_path target)
    target_link_libraries(${target} PRIVATE qp40_private_cups qp40_stream_decoder)
    target_compile_definitions(${target} PRIVATE
      QP40_FILTER="$<TARGET_FILE:rastertoqp40>"
      QP40_BACKEND="$<TARGET_FILE:qelbackend>"
      QP40_EMULATOR="$<TARGET_FILE:qp40-emulator>"
      QP40_PPD_GZ="${PROJECT_BINARY_DIR}/packaging/QP-40.gz")
    add_dependencies(${target} rastertoqp40 qelbackend qp40-emulator qp40_ppd)
    if(TARGET qp40_icc_profile)
      target_compile_definitions(${target} PRIVATE
        QP40_ICC_PROFILE="${PROJECT_BINARY_DIR}/packaging/QP4_0101.icc")
      add_dependencies(${target} qp40_icc_profile)
    endif()
  endfunction()

  qp40_add_test(end_to_end_test LABEL integration
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/EndToEndTest.cpp)
  qp40_use_print_path(end_to_end_test)

  # The demo's print program (scripts/demo): the same rig, one photo, and
  # the printer's output left in a folder.
  add_executable(qp40-print-demo ${CMAKE_CURRENT_LIST_DIR}/PrintDemo.cpp)
  qp40_use_print_path(qp40-print-demo)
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
