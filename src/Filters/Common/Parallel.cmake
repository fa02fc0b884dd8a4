# The filter's threads: the job's thread count and row bands of a picture step.
find_package(Threads REQUIRED)
target_sources(qp40_filter PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Parallel.cpp)
target_link_libraries(qp40_filter PUBLIC Threads::Threads)
