# qp40-fault-campaign (FaultCampaign/main.cpp): jobs through a private cupsd
# to the emulated printer while faults strike; made once the print path's
# targets and the test harness exist (they are defined after this folder).
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL qp40_add_fault_campaign)
function(qp40_add_fault_campaign)
  if(COMMAND qp40_use_print_path)
    add_executable(qp40-fault-campaign ${PROJECT_SOURCE_DIR}/tools/FaultCampaign/main.cpp
                   ${PROJECT_SOURCE_DIR}/tests/PrinterApp/AppRig.cpp)
    qp40_use_print_path(qp40-fault-campaign)
    # --printer-app: the same jobs through the printer application.
    target_include_directories(qp40-fault-campaign PRIVATE ${PROJECT_SOURCE_DIR}/tests/PrinterApp)
    target_compile_definitions(qp40-fault-campaign PRIVATE
      QP40_PRINTER_APP="$<TARGET_FILE:qp40-printer-app>")
    add_dependencies(qp40-fault-campaign qp40-printer-app)
    # A short run in CI, without faults: every check must hold on every run.
    # With faults a run can fail by chance at the limits of the printer's
    # answers (docs/soak.md); the faults are tested at fixed points in
    # backend_test (Faults, FaultTable) and printer_app_fault_test instead.
    add_test(NAME fault_campaign_short
             COMMAND qp40-fault-campaign --seconds 20 --print-ms 200 --no-faults)
    set_tests_properties(fault_campaign_short PROPERTIES LABELS integration TIMEOUT 400)
    add_test(NAME fault_campaign_app_short
             COMMAND qp40-fault-campaign --seconds 20 --print-ms 200 --no-faults --printer-app)
    set_tests_properties(fault_campaign_app_short PROPERTIES LABELS integration TIMEOUT 400)
  endif()
endfunction()
