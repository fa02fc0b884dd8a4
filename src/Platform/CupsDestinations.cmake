# The print server's queues (libcups), with an in-memory list for tests.
add_library(qp40_cups_destinations STATIC ${CMAKE_CURRENT_LIST_DIR}/CupsDestinations.cpp)
target_include_directories(qp40_cups_destinations PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qp40_cups_destinations PUBLIC cups)
