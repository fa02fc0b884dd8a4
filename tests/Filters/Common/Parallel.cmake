# The filter's threads: thread count, row bands, and the picture steps on
# several threads.
if(TARGET qp40_filter)
  qp40_add_test(filter_parallel_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ParallelTest.cpp
    LIBS qp40_filter)
  target_include_directories(filter_parallel_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endif()
