# The band forms of the image library's resize and sharpen against the
# whole-picture operations.
if(TARGET qp40_imglib_testsupport)
  qp40_add_test(imglib_bands_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ImgLibBandsTest.cpp
    LIBS qp40_imglib_testsupport)
endif()
