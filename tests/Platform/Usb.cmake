# The libusb layer against emulated printers attached through umockdev.
find_package(Threads REQUIRED)
if(TARGET qp40_usb AND TARGET qp40_umockdev_printer)
  qp40_add_umockdev_test(usb_libusb_test LABEL integration
                         SOURCES ${CMAKE_CURRENT_LIST_DIR}/UsbLibusbTest.cpp
                         LIBS qp40_usb qp40_umockdev_printer Threads::Threads)
endif()
