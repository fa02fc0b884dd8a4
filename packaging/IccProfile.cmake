# The printer's output ICC profile QP4_0101.icc, made at build time by a small
# LittleCMS program and installed where Paths.h kIccProfile says.
pkg_check_modules(QP40_ICC_LCMS2 REQUIRED IMPORTED_TARGET lcms2)
add_executable(qp40-make-icc ${CMAKE_CURRENT_SOURCE_DIR}/icc/MakeIccProfile.cpp)
target_link_libraries(qp40-make-icc PRIVATE PkgConfig::QP40_ICC_LCMS2)

set(QP40_ICC_PROFILE ${CMAKE_CURRENT_BINARY_DIR}/QP4_0101.icc)
add_custom_command(
  OUTPUT ${QP40_ICC_PROFILE}
  COMMAND qp40-make-icc ${QP40_ICC_PROFILE}
  DEPENDS qp40-make-icc
  COMMENT "Making the QP-40 ICC profile"
  VERBATIM)
add_custom_target(qp40_icc_profile ALL DEPENDS ${QP40_ICC_PROFILE})

install(FILES ${QP40_ICC_PROFILE} DESTINATION share/color/icc/morvane)
