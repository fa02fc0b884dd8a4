# Printer profiles of each kind for the ICC tests and benchmarks.
pkg_check_modules(QP40_TEST_LCMS2 REQUIRED IMPORTED_TARGET lcms2)
add_library(qp40_test_icc_profiles STATIC ${CMAKE_CURRENT_LIST_DIR}/IccProfiles.cpp)
target_include_directories(qp40_test_icc_profiles PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qp40_test_icc_profiles PUBLIC PkgConfig::QP40_TEST_LCMS2)
