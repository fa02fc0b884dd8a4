# The backend's messages in the job's language.
qp40_add_test(backend_messages_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MessagesTest.cpp
  LIBS qp40_backend qp40_printer_access qp40_status_common qp40_usb)
