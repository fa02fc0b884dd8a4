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
if(TARGET qp40_filter)
  qp40_add_test(filter_page_loop_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/PageLoopTest.cpp
    LIBS qp40_filter)
  target_include_directories(filter_page_loop_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endif()
if(TARGET qp40_filter)
  qp40_add_test(filter_color_transform_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ColorTransformTest.cpp
    LIBS qp40_filter)
  target_include_directories(filter_color_transform_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endif()
# The ICC step's exact tables against LittleCMS over every colour.
if(TARGET qp40_filter AND TARGET qp40_icc_profile)
  qp40_add_test(filter_icc_lut_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/IccLutTest.cpp
    LIBS qp40_filter qp40_test_icc_profiles)
  target_compile_definitions(filter_icc_lut_test PRIVATE
    QP40_NEUTRAL_PROFILE="${CMAKE_BINARY_DIR}/packaging/QP4_0101.icc")
  add_dependencies(filter_icc_lut_test qp40_icc_profile)
endif()
if(TARGET qp40_filter)
  qp40_add_test(filter_icc_table_cache_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/IccTableCacheTest.cpp
    LIBS qp40_filter qp40_test_icc_profiles)
endif()
# A handful of runs of the real program (each waits a second for its job file).
if(TARGET qp40_filter AND TARGET rastertoqp40)
  qp40_add_test(filter_process_test LABEL integration
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProcessTest.cpp
    LIBS qp40_filter)
  target_include_directories(filter_process_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(filter_process_test PRIVATE
    QP40_FILTER_PROGRAM="$<TARGET_FILE:rastertoqp40>")
  add_dependencies(filter_process_test rastertoqp40)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    # The cross-built filter cannot be started directly: the test puts the
    # emulator in front of it.
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
    target_compile_definitions(filter_process_test PRIVATE QP40_PROGRAM_EMULATOR="${emulator}")
  endif()
  if(TARGET qp40_stream_decoder)
    target_link_libraries(filter_process_test PRIVATE qp40_stream_decoder)
    target_compile_definitions(filter_process_test PRIVATE QP40_HAVE_STREAM_DECODER=1)
  endif()
endif()
if(TARGET qp40_filter)
  qp40_add_test(filter_photo_buffer_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/PhotoImageBufferTest.cpp
    LIBS qp40_filter qp40_test_icc_profiles)
  target_include_directories(filter_photo_buffer_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endif()
