# The libusb layer against emulated printers attached through umockdev.
find_package(Threads REQUIRED)
if(TARGET qp40_usb AND TARGET qp40_umockdev_printer)
  # A second program on the emulated bus.
  add_executable(usb_probe ${CMAKE_CURRENT_LIST_DIR}/UsbProbe.cpp)
  target_include_directories(usb_probe PRIVATE ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(usb_probe PRIVATE qp40_usb)

  qp40_add_umockdev_test(usb_libusb_test LABEL integration
                         SOURCES ${CMAKE_CURRENT_LIST_DIR}/UsbLibusbTest.cpp
                         LIBS qp40_usb qp40_umockdev_printer Threads::Threads)
  add_dependencies(usb_libusb_test usb_probe)
  target_compile_definitions(usb_libusb_test PRIVATE QP40_USB_PROBE="$<TARGET_FILE:usb_probe>")
endif()
