# The resume after a retry through a private cupsd: made once the print
# path's targets and the test harness exist (defined after this folder).
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL qp40_add_resume_after_retry_test)
function(qp40_add_resume_after_retry_test)
  if(COMMAND qp40_use_print_path)
    qp40_add_test(backend_retry_test LABEL integration
      SOURCES ${PROJECT_SOURCE_DIR}/tests/Backend/ResumeAfterRetryTest.cpp)
    qp40_use_print_path(backend_retry_test)
    target_include_directories(backend_retry_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/EndToEnd)
  endif()
endfunction()
