# The status daemon's systemd unit, installed with the program it starts.
set(QP40_DAEMON_PROGRAM "${QP40_INSTALL_PREFIX}/lib/morvane/qp40/infoqp40")
configure_file(${CMAKE_CURRENT_LIST_DIR}/infoqp40.service.in
               ${CMAKE_CURRENT_BINARY_DIR}/infoqp40.service @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/infoqp40.service DESTINATION ${QP40_SYSTEMD_UNIT_DIR})

if(TARGET infoqp40)
  install(TARGETS infoqp40 RUNTIME DESTINATION lib/morvane/qp40)

  # systemd-analyze checks the unit as installed, with the built program in
  # the place of the installed one (it must exist to pass). It only warns
  # about a key it cannot parse: any message fails the test.
  if(QP40_TESTS)
    set(QP40_DAEMON_PROGRAM "$<TARGET_FILE:infoqp40>")
    configure_file(${CMAKE_CURRENT_LIST_DIR}/infoqp40.service.in
                   ${CMAKE_CURRENT_BINARY_DIR}/verify/infoqp40.service.in @ONLY)
    file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/verify/infoqp40.service
         INPUT ${CMAKE_CURRENT_BINARY_DIR}/verify/infoqp40.service.in)
    add_test(NAME daemon_unit_verify
             COMMAND sh -c "out=$(systemd-analyze verify \"$0\" 2>&1); rc=$?; echo \"$out\"; [ $rc -eq 0 ] && [ -z \"$out\" ]"
                     ${CMAKE_CURRENT_BINARY_DIR}/verify/infoqp40.service)
    set_tests_properties(daemon_unit_verify PROPERTIES LABELS unit)
    add_test(NAME daemon_unit_usb_access
             COMMAND ${CMAKE_COMMAND} -DUNIT=${CMAKE_CURRENT_BINARY_DIR}/verify/infoqp40.service
                     -P ${CMAKE_CURRENT_SOURCE_DIR}/check/CheckDaemonUnit.cmake)
    set_tests_properties(daemon_unit_usb_access PROPERTIES LABELS unit)
  endif()
endif()
