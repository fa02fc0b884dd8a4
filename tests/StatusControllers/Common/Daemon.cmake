# The status daemon: queue creation and the device monitor in-process, then
# the whole daemon against umockdev, a private cupsd and the real lpadmin.
if(TARGET qp40_daemon)
  qp40_add_test(daemon_queue_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/QueueCreationTest.cpp
    LIBS qp40_daemon)
endif()

if(TARGET qp40_daemon AND TARGET qp40_emulated_printer)
  qp40_add_test(daemon_monitor_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/DeviceMonitorTest.cpp
    LIBS qp40_daemon qp40_emulated_printer qp40_status_fake_usb)
  target_include_directories(daemon_monitor_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endif()

# The private cupsd harness (tests/support) is read after this folder; its
# target is resolved when the build is generated.
if(TARGET qp40_daemon AND TARGET qp40_usb AND TARGET qp40_umockdev_printer
   AND TARGET qp40_emulated_printer AND TARGET qp40_ppd
   AND EXISTS ${PROJECT_SOURCE_DIR}/tests/support/PrivateCups.cmake)
  qp40_add_umockdev_test(daemon_umockdev_test LABEL integration
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/DaemonUmockdevTest.cpp
    LIBS qp40_daemon qp40_usb qp40_umockdev_printer qp40_emulated_printer qp40_private_cups)
  target_include_directories(daemon_umockdev_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(daemon_umockdev_test PRIVATE
    QP40_PPD_GZ="${PROJECT_BINARY_DIR}/packaging/QP-40.gz"
    QP40_INFOQP40="$<TARGET_FILE:infoqp40>")
  add_dependencies(daemon_umockdev_test qp40_ppd infoqp40)
endif()
