# The emulated printers' USB attachment (umockdev), and the rule that runs a
# test program with umockdev preloaded. Included from tools/; safe to include
# again from elsewhere.
include_guard(GLOBAL)

pkg_check_modules(UMOCKDEV REQUIRED IMPORTED_TARGET umockdev-1.0)

add_library(qp40_umockdev_printer STATIC ${CMAKE_CURRENT_LIST_DIR}/UmockdevPrinter.cpp)
target_include_directories(qp40_umockdev_printer PUBLIC ${CMAKE_CURRENT_LIST_DIR}
                                                        ${PROJECT_BINARY_DIR}/generated)
target_link_libraries(qp40_umockdev_printer PUBLIC PkgConfig::UMOCKDEV)

set(QP40_UMOCKDEV_TEST_WRAPPER ${CMAKE_CURRENT_LIST_DIR}/umockdev-test-wrapper
    CACHE INTERNAL "Runs a program with libumockdev-preload.so.0")

# qp40_add_umockdev_test(name LABEL ... SOURCES ... LIBS ...): qp40_add_test
# for a test program that runs (its test discovery included) under umockdev's
# preload library, so it sees the emulated printers and their hotplug events.
function(qp40_add_umockdev_test name)
  # Targets take their CROSSCOMPILING_EMULATOR from this variable when made,
  # and gtest_discover_tests reads it right then.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QP40_UMOCKDEV_TEST_WRAPPER})
  qp40_add_test(${name} ${ARGN})
endfunction()
