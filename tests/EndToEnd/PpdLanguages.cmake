# The PPD's translations as CUPS's PPD library localizes them.
qp40_add_test(ppd_languages_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PpdLanguagesTest.cpp
  LIBS cups)
target_compile_definitions(ppd_languages_test PRIVATE
  QP40_PPD_GZ="${PROJECT_BINARY_DIR}/packaging/QP-40.gz")
add_dependencies(ppd_languages_test qp40_ppd)
