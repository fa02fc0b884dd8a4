# qp40-daemon-soak (DaemonSoak/main.cpp): the daemon's monitor with many
# emulated printers coming and going, run by hand under sanitizers. Made once
# this folder is read, since the emulated bus is defined after this file.
cmake_language(DEFER CALL qp40_add_daemon_soak)
function(qp40_add_daemon_soak)
  if(TARGET qp40_daemon AND TARGET qp40_usb AND TARGET qp40_umockdev_printer
     AND TARGET qp40_emulated_printer)
    add_executable(qp40-daemon-soak ${CMAKE_CURRENT_SOURCE_DIR}/DaemonSoak/main.cpp)
    target_link_libraries(qp40-daemon-soak PRIVATE qp40_daemon qp40_usb qp40_umockdev_printer
                                                   qp40_emulated_printer)
  endif()
endfunction()
