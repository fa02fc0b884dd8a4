# Tests of the QP-40 model profile.
if(TARGET qp40_filter)
  qp40_add_test(filter_qp40_model_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ModelTest.cpp
    LIBS qp40_filter)
  target_include_directories(filter_qp40_model_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../Common)
endif()
