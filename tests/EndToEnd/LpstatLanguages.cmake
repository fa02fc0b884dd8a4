# What a German user is told about a QP-40 whose ribbon has run out:
# lpstat -l -p against the private cupsd under LANG=de_DE.UTF-8.
if(COMMAND qp40_use_print_path)
  qp40_add_test(lpstat_languages_test LABEL integration
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/LpstatLanguagesTest.cpp)
  qp40_use_print_path(lpstat_languages_test)
endif()
