# Whole jobs through the threaded page loop, compared with the streams the
# filter wrote with one thread.
if(TARGET qp40_filter)
  qp40_add_test(filter_pipeline_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/PipelineTest.cpp
    LIBS qp40_filter)
  target_include_directories(filter_pipeline_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endif()
