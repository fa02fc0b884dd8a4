# Tests of the raster filter: lookups, device, photo buffer, page loop, and
# a few runs of the real program.
if(TARGET qp40_filter)
  qp40_add_test(filter_lookup_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/LookupTest.cpp
    LIBS qp40_filter)
  target_include_directories(filter_lookup_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endif()
if(TARGET qp40_filter)
  qp40_add_test(filter_device_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/DeviceTest.cpp
    LIBS qp40_filter qp40_protocol)
  target_include_directories(filter_device_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endif()
