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

if(QP40_TESTS)
  # A build's SOURCE_DATE_EPOCH is the header's creation date (1970-01-02
  # 00:00:00 here: year 0x07B2, month 1, day 2), so two builds of one source
  # make the same profile.
  add_test(NAME icc_profile_date_from_source_date_epoch
           COMMAND sh -c "SOURCE_DATE_EPOCH=86400 \"$0\" \"$1\" && d=$(od -An -tu1 -j24 -N12 \"$1\" | tr -s ' ') && echo \"$d\" && [ \"$d\" = ' 7 178 0 1 0 2 0 0 0 0 0 0' ]"
                   $<TARGET_FILE:qp40-make-icc> ${CMAKE_CURRENT_BINARY_DIR}/QP4_0101-dated.icc)
  set_tests_properties(icc_profile_date_from_source_date_epoch PROPERTIES LABELS unit)
endif()
