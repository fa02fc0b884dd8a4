# Starting programs without a shell.
if(TARGET qp40_process)
  qp40_add_test(process_test LABEL unit
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProcessTest.cpp LIBS qp40_process)
endif()
