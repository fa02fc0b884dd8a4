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
