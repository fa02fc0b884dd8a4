# The printer utility and the status window as programs against a private
# cupsd: the utility starts the window, which ends when its queue is deleted.
if(TARGET StatusUtilityQP-40 AND TARGET StatusInfoQP-40 AND TARGET qp40_private_cups
   AND TARGET qp40_ppd)
  qp40_add_test(statusutility_cups_test LABEL integration
                SOURCES ${PROJECT_SOURCE_DIR}/tests/StatusUtility/StatusUtility/StatusUtilityCupsTest.cpp
                LIBS qp40_private_cups qp40_paths)
  target_compile_definitions(statusutility_cups_test PRIVATE
    QP40_PPD_GZ="${PROJECT_BINARY_DIR}/packaging/QP-40.gz"
    QP40_STATUS_UTILITY="$<TARGET_FILE:StatusUtilityQP-40>"
    QP40_STATUS_INFO="$<TARGET_FILE:StatusInfoQP-40>")
  add_dependencies(statusutility_cups_test qp40_ppd StatusUtilityQP-40 StatusInfoQP-40)
endif()
