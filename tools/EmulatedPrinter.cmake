# The emulated QP-40 (printer model), the in-process USB bus that serves it to
# unit tests, and the emulator program that puts it on a umockdev bus.
find_package(Threads REQUIRED)

add_library(qp40_emulated_printer STATIC
  ${CMAKE_CURRENT_LIST_DIR}/EmulatedPrinter/EmulatedQP40.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EmulatedPrinter/DirectUsb.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EmulatedPrinter/EmulatorOptions.cpp)
target_include_directories(qp40_emulated_printer PUBLIC ${CMAKE_CURRENT_LIST_DIR}/EmulatedPrinter)
# Usb.h and BuildConfig.h come with the paths library's include folders.
target_link_libraries(qp40_emulated_printer PUBLIC qp40_stream_decoder qp40_paths Threads::Threads)

# The attachment's own rules are include-guarded: taking them in here makes
# its target known whatever order the tools' build files are read in.
if(NOT QP40_CORE_ONLY AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/EmulatedPrinter/Umockdev.cmake)
  include(${CMAKE_CURRENT_LIST_DIR}/EmulatedPrinter/Umockdev.cmake)
endif()
if(TARGET qp40_umockdev_printer)
  add_executable(qp40-emulator ${CMAKE_CURRENT_LIST_DIR}/EmulatedPrinter/main.cpp)
  target_link_libraries(qp40-emulator PRIVATE qp40_emulated_printer qp40_umockdev_printer)
endif()
