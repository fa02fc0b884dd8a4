# infoqp40, the status daemon: the monitor and queue creation in a library
# that tests run in-process, and a thin program on the libusb host.
if(TARGET qp40_cups_destinations AND TARGET qp40_process)
  find_package(Threads REQUIRED)
  add_library(qp40_daemon STATIC
    ${CMAKE_CURRENT_LIST_DIR}/QueueCreation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DeviceMonitor.cpp)
  target_include_directories(qp40_daemon PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(qp40_daemon PUBLIC qp40_status_common qp40_cups_destinations qp40_process
                                           qp40_paths Threads::Threads)

  if(TARGET qp40_usb)
    add_executable(infoqp40 ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
    target_link_libraries(infoqp40 PRIVATE qp40_daemon qp40_usb)
    # Installed with its systemd unit by packaging/Daemon.cmake.
  endif()
endif()
