# Tests of the emulated QP-40, its in-process USB bus and the emulator's options;
# with the umockdev attachment, the model behind real libusb.
find_package(Threads REQUIRED)
qp40_add_test(qp40_emulated_printer_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EmulatedQP40Test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DirectUsbTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/EmulatorOptionsTest.cpp
  LIBS qp40_emulated_printer qp40_protocol Threads::Threads)
target_include_directories(qp40_emulated_printer_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})

# Through real libusb under umockdev's preload library, and the emulator program.
if(TARGET qp40_usb AND TARGET qp40_umockdev_printer AND TARGET qp40-emulator)
  qp40_add_umockdev_test(qp40_emulated_printer_usb_test LABEL integration
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/EmulatedPrinterUsbTest.cpp
    LIBS qp40_emulated_printer qp40_usb qp40_umockdev_printer qp40_protocol Threads::Threads)
  target_include_directories(qp40_emulated_printer_usb_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(qp40_emulated_printer_usb_test
    PRIVATE QP40_EMULATOR="$<TARGET_FILE:qp40-emulator>")
  add_dependencies(qp40_emulated_printer_usb_test qp40-emulator)
endif()
