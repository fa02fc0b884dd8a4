# The uninstall helper's socket and service units, installed beside the
# daemon's. The socket path is the one Paths.h kUninstallSocket names (a test
# checks that they agree).
set(QP40_UNINSTALL_SOCKET "/run/morvane/UninstallHelperQP40.sock")
set(QP40_UNINSTALL_PROGRAM "${QP40_INSTALL_PREFIX}/lib/morvane/qp40/UninstallHelperQP40")
configure_file(${CMAKE_CURRENT_LIST_DIR}/UninstallHelperQP40.socket.in
               ${CMAKE_CURRENT_BINARY_DIR}/UninstallHelperQP40.socket @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/UninstallHelperQP40@.service.in
               ${CMAKE_CURRENT_BINARY_DIR}/UninstallHelperQP40@.service @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/UninstallHelperQP40.socket
              ${CMAKE_CURRENT_BINARY_DIR}/UninstallHelperQP40@.service
        DESTINATION ${QP40_SYSTEMD_UNIT_DIR})

# systemd-analyze checks both units as installed, with the built helper in
# the place of the installed one. Any message fails the test.
if(QP40_TESTS AND TARGET UninstallHelperQP40)
  set(QP40_UNINSTALL_PROGRAM "$<TARGET_FILE:UninstallHelperQP40>")
  set(QP40_UNINSTALL_VERIFY ${CMAKE_CURRENT_BINARY_DIR}/verify-uninstall)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/UninstallHelperQP40.socket.in
                 ${QP40_UNINSTALL_VERIFY}/UninstallHelperQP40.socket @ONLY)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/UninstallHelperQP40@.service.in
                 ${QP40_UNINSTALL_VERIFY}/UninstallHelperQP40@.service.in @ONLY)
  file(GENERATE OUTPUT ${QP40_UNINSTALL_VERIFY}/UninstallHelperQP40@.service
       INPUT ${QP40_UNINSTALL_VERIFY}/UninstallHelperQP40@.service.in)
  add_test(NAME uninstall_units_verify
           COMMAND sh -c "out=$(systemd-analyze verify \"$0\" \"$1\" 2>&1); rc=$?; echo \"$out\"; [ $rc -eq 0 ] && [ -z \"$out\" ]"
                   ${QP40_UNINSTALL_VERIFY}/UninstallHelperQP40.socket
                   ${QP40_UNINSTALL_VERIFY}/UninstallHelperQP40@.service)
  set_tests_properties(uninstall_units_verify PROPERTIES LABELS unit)
endif()
