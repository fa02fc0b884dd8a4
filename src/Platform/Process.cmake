# Starting programs without a shell (posix_spawn), with a recording runner for tests.
add_library(qp40_process STATIC ${CMAKE_CURRENT_LIST_DIR}/Process.cpp)
target_include_directories(qp40_process PUBLIC ${CMAKE_CURRENT_LIST_DIR})
