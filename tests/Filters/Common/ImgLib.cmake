# Image library tests: handle semantics, the stated edge cases, and the
# production pixel code against the plain reference byte for byte.
if(TARGET qp40_imglib)
  add_library(qp40_imglib_testsupport STATIC
    ${CMAKE_CURRENT_LIST_DIR}/ImgLibReference.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ImgLibTestSupport.cpp)
  target_include_directories(qp40_imglib_testsupport PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(qp40_imglib_testsupport PUBLIC qp40_imglib GTest::gtest)

  qp40_add_test(imglib_test LABEL unit
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/ImgLibHandleTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/ImgLibToneTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/ImgLibSeparateTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/ImgLibResizeTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/ImgLibSharpenTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/ImgLibExactnessTest.cpp
    LIBS qp40_imglib_testsupport)
endif()
