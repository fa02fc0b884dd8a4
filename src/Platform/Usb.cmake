# USB on libusb-1.0: device matching, hotplug, interfaces, device ID, bulk pipes.
pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)

add_library(qp40_usb STATIC ${CMAKE_CURRENT_LIST_DIR}/UsbLibusb.cpp)
target_include_directories(qp40_usb PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qp40_usb PUBLIC PkgConfig::LIBUSB)
