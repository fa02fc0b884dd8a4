# The shared folder's safe forms, with hostile entries planted by root.
if(TARGET qp40_shared_folder)
  qp40_add_test(shared_folder_test LABEL unit
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/SharedFolderTest.cpp LIBS qp40_shared_folder)
endif()
