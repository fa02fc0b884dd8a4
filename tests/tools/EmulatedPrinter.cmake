# Tests of the emulated QP-40, its in-process USB bus and the emulator's options;
# with the umockdev attachment, the model behind real libusb.
find_package(Threads REQUIRED)
qp40_add_test(qp40_emulated_printer_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EmulatedQP40Test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DirectUsbTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/EmulatorOptionsTest.cpp
  LIBS qp40_emulated_printer qp40_protocol Threads::Threads)
target_include_directories(qp40_emulated_printer_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
